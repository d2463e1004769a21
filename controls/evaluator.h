// Evaluator: the one-line formula language of the formula wave shaper --
// arithmetic on doubles with user variables, the constants "pi" and "e", a
// fixed set of functions and read access to environment variables ("_name").
// EvaluateShapeFormula evaluates a shape formula at one input voltage; the
// panel draws the curve with it and the DSP module fills its table with it.
//
// Formula texts are outside input: the parser checks every index, limits its
// nesting depth and reports every failure as an error code. It throws
// nothing and allocates nothing while it evaluates, so the audio thread may
// use it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/classlib/cstring.h"

class Evaluator {
public:
    enum Error : int32_t {
        kOk = 0,
        kSyntax = 1,
        kUnbalanced = 2,
        kDivisionByZero = 3,
        kUnknownVariable = 4,
        kTooManyVariables = 5,
        kUnknownFunction = 6,
        kWrongArgumentCount = 7,
        kMissingArgument = 8,
        kEmpty = 9,
    };
    static constexpr int kMaxVariables = 50;
    static constexpr int kMaxNameLength = 15;  // characters that count in a name
    static constexpr int kMaxTokenLength = 31; // characters kept of a token's text
    // Nested parentheses and function calls deeper than this are a syntax
    // error, so a hostile text cannot exhaust the stack.
    static constexpr int kMaxDepth = 200;

    Evaluator();
    virtual ~Evaluator();

    // [any] 0 on success, else the error code; result is 0 on error.
    // assignment is 1 when the top-level statement was an assignment.
    int32_t Evaluate(std::string_view text, double& result, int32_t& assignment);
    // Removes any slot of the name, then stores name (cut to 15 characters)
    // and value in the first free slot; false when all 50 are taken.
    bool SetVariable(std::string_view name, double value);
    // Frees the slot of the name; false when there is none.
    bool DeleteVariable(std::string_view name);
    // "_name": the environment variable "name" as a number; otherwise the user
    // variables, then the constants. False when not found.
    bool GetValue(std::string_view name, double& value);

    // The last error: its code, the index (in the lower-cased text) of the
    // last character read, and the token text at the point of failure.
    int32_t ErrorCode() const { return errorCode_; }
    int32_t ErrorPosition() const { return errorPosition_; }
    std::string_view ErrorToken() const { return std::string_view(errorToken_.data()); }
    // The message of an error code ("" for 0 or an unknown code).
    static const char* ErrorMessage(int32_t code);

private:
    friend float EvaluateShapeFormula(const CString& text, float x);
    enum TokenKind : int32_t { kEnd = 0, kName = 1, kOperator = 2, kNumber = 3 };
    struct Slot {
        std::array<char, kMaxNameLength + 1> name{};
        double value = 0.0;
    };

    // Evaluates the lower-cased text in [text, text + length).
    int32_t Run(const char* text, size_t length, double& result, int32_t& assignment);
    bool NextToken();
    bool Fail(int32_t code);
    bool Failed() const { return errorCode_ != kOk; }
    bool IsOperator(char c) const { return kind_ == kOperator && token_[0] == c; }
    char PeekChar() const { return position_ < length_ ? text_[position_] : '\0'; }
    Slot* FindSlot(std::string_view name);

    double Statement(bool& assigned);
    double Expression();
    double Term();
    double Factor();
    double Unary();
    double Primary();
    double FunctionCall(std::string_view name);

    std::array<Slot, kMaxVariables> slots_{};
    const char* text_ = nullptr;
    size_t length_ = 0;
    size_t position_ = 0;
    std::array<char, kMaxTokenLength + 1> token_{};
    TokenKind kind_ = kEnd;
    double number_ = 0.0; // value of the current number token
    int depth_ = 0;
    int32_t errorCode_ = kOk;
    int32_t errorPosition_ = 0;
    std::array<char, kMaxTokenLength + 1> errorToken_{};
};

// [any] (the panel and the audio thread) The formula (cut to 199 characters)
// evaluated with x set; 0.0 for an error or a result that is not a number.
// Each call has its own evaluator.
float EvaluateShapeFormula(const CString& text, float x);
