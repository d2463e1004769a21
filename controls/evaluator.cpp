/*
 * Evaluates one-line formulas by recursive descent. Run resets the parse state, loads the first
 * token and calls Statement, from which control goes down through Expression, Term, Factor and
 * Unary to Primary; parentheses and function arguments lead back up to Statement. Each level
 * expects its first token to be loaded already and on success leaves the token after its own part
 * as the current one. Errors travel in errorCode_, not in return values, so a returned 0.0 means
 * nothing until Failed() has been checked. Variables stay in slots_ from one Run to the next.
 */
#include "controls/evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "types/conversions.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

struct Function {
    const char* name;
    int arguments;
    double (*call)(const double* a);
};

// Searched in this order.
const Function kFunctions[] = {
    {"sin", 1, [](const double* a) { return std::sin(a[0]); }},
    {"cos", 1, [](const double* a) { return std::cos(a[0]); }},
    {"tan", 1, [](const double* a) { return std::tan(a[0]); }},
    {"asin", 1, [](const double* a) { return std::asin(a[0]); }},
    {"acos", 1, [](const double* a) { return std::acos(a[0]); }},
    {"atan", 1, [](const double* a) { return std::atan(a[0]); }},
    {"sinh", 1, [](const double* a) { return std::sinh(a[0]); }},
    {"cosh", 1, [](const double* a) { return std::cosh(a[0]); }},
    {"tanh", 1, [](const double* a) { return std::tanh(a[0]); }},
    {"exp", 1, [](const double* a) { return std::exp(a[0]); }},
    {"log", 1, [](const double* a) { return std::log(a[0]); }},
    {"log10", 1, [](const double* a) { return std::log10(a[0]); }},
    {"sqrt", 1, [](const double* a) { return std::sqrt(a[0]); }},
    {"floor", 1, [](const double* a) { return std::floor(a[0]); }},
    {"ceil", 1, [](const double* a) { return std::ceil(a[0]); }},
    {"abs", 1, [](const double* a) { return std::fabs(a[0]); }},
    {"hypot", 2, [](const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); }},
    {"deg", 1, [](const double* a) { return a[0] * 180.0 / kPi; }},
    {"rad", 1, [](const double* a) { return a[0] * kPi / 180.0; }},
    // Not a number compares false, so it gives -1.
    {"sgn", 1, [](const double* a) { return a[0] >= 0.0 ? 1.0 : -1.0; }},
    {"min", 2, [](const double* a) { return a[1] > a[0] ? a[0] : a[1]; }},
    {"max", 2, [](const double* a) { return a[1] < a[0] ? a[0] : a[1]; }},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Storing and looking up both cut the name here, so two names that agree in their first 15
// characters are the same variable.
std::string_view NameKey(std::string_view name) {
    return name.substr(0, std::min<size_t>(name.size(), Evaluator::kMaxNameLength));
}

// Copies at most `capacity - 1` characters and terminates.
template <size_t N>
void CopyCut(std::array<char, N>& to, std::string_view from) {
    // One place is kept for the terminator: a 16-character array takes at most 15 characters.
    const size_t n = std::min(from.size(), N - 1);
    std::copy_n(from.data(), n, to.data());
    to[n] = '\0';
}

// Counts one level of nesting for as long as it lives.
struct DepthGuard {
    // Holds the caller's counter by reference, so that the destructor gives the level back on
    // every early return.
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    int& depth_;
};

} // namespace

Evaluator::Evaluator() = default;

Evaluator::~Evaluator() = default;

const char* Evaluator::ErrorMessage(int32_t code) {
    switch (code) {
    case kSyntax: return "Syntax error";
    case kUnbalanced: return "Unbalanced parenthesis";
    case kDivisionByZero: return "Division by zero";
    case kUnknownVariable: return "Unknown variable";
    case kTooManyVariables: return "Maximum variables exceeded";
    case kUnknownFunction: return "Unrecognised funtion";
    case kWrongArgumentCount: return "Wrong number of arguments to funtion";
    case kMissingArgument: return "Missing an argument";
    case kEmpty: return "Empty expression";
    default: return "";
    }
}

// Lower-cases a copy first, because the reader accepts only lower-case letters in names. The
// length does not change, so an error position is also valid as an index into the caller's text.
int32_t Evaluator::Evaluate(std::string_view text, double& result, int32_t& assignment) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    return Run(lowered.data(), lowered.size(), result, assignment);
}

// The text is borrowed for the duration of the call and needs no terminator, since length_ bounds
// the reading. The outputs are zeroed first and written again only on success, so a failure leaves
// both at 0.
int32_t Evaluator::Run(const char* text, size_t length, double& result, int32_t& assignment) {
    result = 0.0;
    assignment = 0;
    text_ = text;
    length_ = length;
    position_ = 0;
    depth_ = 0;
    errorCode_ = kOk;
    errorPosition_ = 0;
    errorToken_[0] = '\0';
    token_[0] = '\0';
    kind_ = kEnd;

    double value = 0.0;
    bool assigned = false;
    // False means that NextToken has already recorded an error. A text of blanks alone succeeds
    // with kEnd and becomes kEmpty.
    if (NextToken()) {
        if (kind_ == kEnd)
            Fail(kEmpty);
        else
            value = Statement(assigned);
    }
    text_ = nullptr;
    length_ = 0;
    if (Failed())
        return errorCode_;
    result = value;
    assignment = assigned ? 1 : 0;
    return kOk;
}

// The first error wins: calls made while the parser unwinds change nothing. The result is false in
// both cases, so that NextToken can return it directly.
bool Evaluator::Fail(int32_t code) {
    if (Failed())
        return false;
    errorCode_ = code;
    // position_ stands one past the last character read, hence the - 1. For "1/0" it is 3 when the
    // division is refused, which gives index 2.
    errorPosition_ = static_cast<int32_t>(position_ > 0 ? std::min(position_, length_) - 1 : 0);
    errorToken_ = token_;
    return false;
}

// Reaching the end of the text is a success with kind_ set to kEnd; false is returned only for a
// character that can start no token.
bool Evaluator::NextToken() {
    while (position_ < length_ && IsBlank(text_[position_]))
        ++position_;
    number_ = 0.0;
    if (position_ >= length_) {
        kind_ = kEnd;
        token_[0] = '\0';
        return true;
    }
    const size_t start = position_;
    const char c = text_[position_];
    if (std::string_view("+-*/%^(),=").find(c) != std::string_view::npos) {
        ++position_;
        kind_ = kOperator;
    } else if (IsDigit(c) || c == '.') {
        // Takes digits and dots only, so "1e5" is the number 1 followed by the name "e5". The
        // conversion stops at a second dot while position_ passes the whole run: "1.2.3" reads as
        // 1.2.
        while (position_ < length_ && (IsDigit(text_[position_]) || text_[position_] == '.'))
            ++position_;
        kind_ = kNumber;
        // The value comes from the whole run, also when the token's text is
        // cut; a run that is no number ("." alone) reads 0. Out of range is
        // an overflow when a digit other than 0 stands before the first dot,
        // else an underflow, which reads 0.
        const auto parsed = std::from_chars(text_ + start, text_ + position_, number_);
        if (parsed.ec == std::errc::result_out_of_range) {
            const std::string_view run(text_ + start, position_ - start);
            const std::string_view whole = run.substr(0, run.find('.'));
            number_ = whole.find_first_not_of('0') != std::string_view::npos ? HUGE_VAL : 0.0;
        } else if (parsed.ec != std::errc()) {
            number_ = 0.0;
        }
    } else if (IsNameStart(c)) {
        while (position_ < length_ && IsNameChar(text_[position_]))
            ++position_;
        kind_ = kName;
    } else {
        kind_ = kEnd;
        // The refused character becomes the token and position_ moves past it before Fail runs, so
        // that the error token and the error index both refer to it.
        CopyCut(token_, std::string_view(&text_[start], 1));
        position_ = start + 1;
        return Fail(kSyntax);
    }
    CopyCut(token_, std::string_view(text_ + start, position_ - start));
    // Skipping the blanks behind the token lets PeekChar see the start of the next one, which is
    // how "x = 2" and "sin (1)" are recognised.
    while (position_ < length_ && IsBlank(text_[position_]))
        ++position_;
    return true;
}

double Evaluator::Statement(bool& assigned) {
    assigned = false;
    // One character of lookahead tells an assignment from an expression that starts with a name.
    // The name is copied because the next NextToken overwrites token_.
    if (kind_ == kName && PeekChar() == '=') {
        std::array<char, kMaxNameLength + 1> name{};
        CopyCut(name, std::string_view(token_.data()));
        // The first call makes "=" the current token, the second loads the first token of the
        // value.
        if (!NextToken() || !NextToken())
            return 0.0;
        assigned = true;
        // "x=" with nothing behind it deletes x and still counts as an assignment, with the value
        // 0. It is no error when x does not exist.
        if (kind_ == kEnd) {
            DeleteVariable(name.data());
            return 0.0;
        }
        const double value = Expression();
        if (Failed())
            return 0.0;
        if (!SetVariable(name.data(), value))
            Fail(kTooManyVariables);
        return value;
    }
    return Expression();
}

// Folds from left to right, so 8-3-2 is (8-3)-2 = 3. When an operand fails, the loop ends through
// Failed() and Run discards the value computed so far.
double Evaluator::Expression() {
    double value = Term();
    while (!Failed() && (IsOperator('+') || IsOperator('-'))) {
        const char op = token_[0];
        if (!NextToken())
            return 0.0;
        const double right = Term();
        value = op == '+' ? value + right : value - right;
    }
    return value;
}

double Evaluator::Term() {
    double value = Factor();
    while (!Failed() && (IsOperator('*') || IsOperator('/') || IsOperator('%'))) {
        const char op = token_[0];
        if (!NextToken())
            return 0.0;
        const double right = Factor();
        // A failed Factor also returns 0.0, so failure is ruled out before the value is looked at
        // as a divisor.
        if (Failed())
            return 0.0;
        if (op == '*') {
            value *= right;
        } else if (right == 0.0) {
            Fail(kDivisionByZero);
            return 0.0;
        } else {
            // fmod keeps the sign of the dividend: -7 % 3 gives -1.
            value = op == '/' ? value / right : std::fmod(value, right);
        }
    }
    return value;
}

// Both operands come from Unary, so a sign binds tighter than the power: -2^2 is pow(-2, 2) = 4,
// and 2^-1 is 0.5.
double Evaluator::Factor() {
    double value = Unary();
    // One power at most: a second '^' ends the statement.
    if (!Failed() && IsOperator('^')) {
        if (!NextToken())
            return 0.0;
        const double exponent = Unary();
        value = std::pow(value, exponent);
    }
    return value;
}

// Accepts a single sign. In "--2" the second one reaches Primary, which has no case for it and
// reports a syntax error.
double Evaluator::Unary() {
    bool negate = false;
    if (IsOperator('-') || IsOperator('+')) {
        negate = token_[0] == '-';
        if (!NextToken())
            return 0.0;
    }
    const double value = Primary();
    return negate ? -value : value;
}

double Evaluator::Primary() {
    if (Failed())
        return 0.0;
    if (IsOperator('(')) {
        // The level lasts for this block only, so depth_ measures nesting and not the number of
        // parentheses: "(1)+(2)" never goes beyond 1.
        DepthGuard guard(depth_);
        if (depth_ > kMaxDepth) {
            Fail(kSyntax);
            return 0.0;
        }
        if (!NextToken())
            return 0.0;
        if (IsOperator(')')) {
            Fail(kMissingArgument);
            return 0.0;
        }
        // The flag of a nested assignment is dropped, since only the top-level statement reports
        // one. "(x=2)*3" stores 2 in x, gives 6 and leaves the caller's assignment at 0.
        bool inner = false;
        const double value = Statement(inner);
        if (Failed())
            return 0.0;
        if (!IsOperator(')')) {
            Fail(kUnbalanced);
            return 0.0;
        }
        // The result can be ignored: an error is already recorded and the callers test Failed()
        // before they go on.
        NextToken();
        return value;
    }
    if (kind_ == kNumber) {
        const double value = number_;
        NextToken();
        return value;
    }
    if (kind_ == kName) {
        // FunctionCall reads further tokens while it still needs the name, so it gets a view of
        // this copy and not of token_.
        std::array<char, kMaxTokenLength + 1> name = token_;
        if (PeekChar() == '(')
            return FunctionCall(name.data());
        double value = 0.0;
        // Looked up before the next token is read, so that a failure records the unknown name as
        // its error token.
        if (!GetValue(name.data(), value)) {
            Fail(kUnknownVariable);
            return 0.0;
        }
        NextToken();
        return value;
    }
    Fail(kSyntax);
    return 0.0;
}

double Evaluator::FunctionCall(std::string_view name) {
    const Function* function = nullptr;
    for (const Function& f : kFunctions) {
        if (name == f.name) {
            function = &f;
            break;
        }
    }
    if (!function) {
        Fail(kUnknownFunction);
        return 0.0;
    }
    // Calls share depth_ with parentheses, so the limit applies to both kinds of nesting together.
    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) {
        Fail(kSyntax);
        return 0.0;
    }
    // The name, then "(".
    if (!NextToken() || !NextToken())
        return 0.0;
    // Room for one argument more than any function in the table takes. "min(1,2,3)" is therefore
    // read in full and then refused for its count.
    double arguments[3] = {0.0, 0.0, 0.0};
    int count = 0;
    for (;;) {
        // Catches an empty place at the start or behind a comma, as in "sin()" and "min(1,)".
        if (IsOperator(',') || IsOperator(')')) {
            Fail(kMissingArgument);
            return 0.0;
        }
        bool inner = false;
        arguments[count++] = Statement(inner);
        if (Failed())
            return 0.0;
        // Leaving at three, even with a comma ahead, keeps the write index within the array.
        if (count == 3 || !IsOperator(','))
            break;
        if (!NextToken())
            return 0.0;
    }
    // The token after the last argument is taken as the closing one.
    if (!NextToken())
        return 0.0;
    if (count != function->arguments) {
        // The current token is already the one behind the call; putting the name back makes the
        // error token show the function.
        CopyCut(token_, name);
        Fail(kWrongArgumentCount);
        return 0.0;
    }
    return function->call(arguments);
}

// An empty name marks a free slot, so an empty key is refused before the search.
Evaluator::Slot* Evaluator::FindSlot(std::string_view name) {
    const std::string_view key = NameKey(name);
    if (key.empty())
        return nullptr;
    for (Slot& slot : slots_) {
        if (slot.name[0] != '\0' && key == std::string_view(slot.name.data()))
            return &slot;
    }
    return nullptr;
}

bool Evaluator::SetVariable(std::string_view name, double value) {
    const std::string_view key = NameKey(name);
    if (key.empty())
        return false;
    // Freeing the old slot before looking for a free one lets an existing variable be replaced
    // even when all 50 are taken. It also keeps each name in one slot at most.
    while (Slot* old = FindSlot(key))
        old->name[0] = '\0';
    for (Slot& slot : slots_) {
        if (slot.name[0] == '\0') {
            CopyCut(slot.name, key);
            slot.value = value;
            return true;
        }
    }
    return false;
}

bool Evaluator::DeleteVariable(std::string_view name) {
    Slot* slot = FindSlot(name);
    if (!slot)
        return false;
    // Clearing the first character is enough to free the slot; the old value stays behind but can
    // no longer be found.
    slot->name[0] = '\0';
    return true;
}

bool Evaluator::GetValue(std::string_view name, double& value) {
    const std::string_view key = NameKey(name);
    // A leading underscore goes to the environment alone, with no fallback to variables or
    // constants. The underscore counts towards the 15 characters, so 14 remain for the environment
    // name.
    if (!key.empty() && key[0] == '_') {
        std::array<char, kMaxNameLength + 1> variable{};
        CopyCut(variable, key.substr(1));
        const char* text = variable[0] != '\0' ? std::getenv(variable.data()) : nullptr;
        if (!text)
            return false;
        // The leading number of the text, as the wide-text conversion reads it.
        std::array<char16_t, 64> wide{};
        size_t n = 0;
        // Reads at most 64 characters. The cast to unsigned keeps bytes above 127 from being
        // sign-extended when widened.
        for (; n < wide.size() && text[n] != '\0'; ++n)
            wide[n] = static_cast<unsigned char>(text[n]);
        value = StringToDouble(std::u16string_view(wide.data(), n));
        return true;
    }
    // Variables come before the constants, so "pi=3" hides the constant until "pi=" deletes the
    // variable.
    if (const Slot* slot = FindSlot(key)) {
        value = slot->value;
        return true;
    }
    if (key == "pi") {
        value = kPi;
        return true;
    }
    if (key == "e") {
        value = kE;
        return true;
    }
    return false;
}

float EvaluateShapeFormula(const CString& text, float x) {
    // 8-bit characters: the language is ASCII, so any other unit becomes a
    // character the reader refuses; a terminator ends the text.
    constexpr size_t kMaxFormula = 199;
    std::array<char, kMaxFormula + 1> buffer{};
    const std::u16string_view units = text.View();
    size_t n = 0;
    for (; n < units.size() && n < kMaxFormula && units[n] != u'\0'; ++n) {
        const char16_t u = units[n];
        // Lower-cased here because Run is called directly, without the string copy that Evaluate
        // makes.
        buffer[n] = u < 0x80 ? Lower(static_cast<char>(u)) : '\x7F';
    }
    Evaluator evaluator;
    evaluator.SetVariable("x", x);
    double result = 0.0;
    int32_t assignment = 0;
    if (evaluator.Run(buffer.data(), n, result, assignment) != Evaluator::kOk)
        return 0.0f;
    // Not a number, infinite (exp(x*100)) or beyond the float range: 0, so
    // that the curve of a wave shaper stays finite.
    if (!(std::fabs(result) <= double(std::numeric_limits<float>::max())))
        return 0.0f;
    // The negated comparison above is also true for not-a-number, so a value that arrives here is
    // finite and within the float range.
    return static_cast<float>(result);
}
