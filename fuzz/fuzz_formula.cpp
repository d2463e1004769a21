// The formula language of the formula wave shaper over any text: the whole
// input as one statement, then each line of it in turn on one evaluator (so
// that assignments and deletions of variables meet later reads), then the
// shape formula as the panel and the DSP module evaluate it (one character
// per input byte, cut to 199, at a few input voltages). Every call must end
// with an error code or a value; a failed one answers 0, a shape never NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "controls/evaluator.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void EvaluateChecked(Evaluator& evaluator, std::string_view text) {
    double result = 1.0;
    int32_t assignment = -1;
    const int32_t code = evaluator.Evaluate(text, result, assignment);
    Check(code >= Evaluator::kOk && code <= Evaluator::kEmpty);
    Check(code == evaluator.ErrorCode());
    Check(code == Evaluator::kOk || result == 0.0);
    Check(assignment == 0 || assignment == 1);
    Check(evaluator.ErrorToken().size() <= static_cast<size_t>(Evaluator::kMaxTokenLength));
    Check(evaluator.ErrorPosition() >= 0 && static_cast<size_t>(evaluator.ErrorPosition()) <= text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Evaluator evaluator;
    EvaluateChecked(evaluator, text);
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        EvaluateChecked(evaluator, text.substr(start, end - start));
        start = end + 1;
    }

    std::u16string units;
    units.reserve(size);
    for (size_t i = 0; i < size; ++i)
        units.push_back(static_cast<char16_t>(data[i]));
    const CString formula(units);
    for (const float x : {0.0f, 1.0f, -10.0f, 0.001f}) {
        const float y = EvaluateShapeFormula(formula, x);
        Check(!std::isnan(y));
    }
    return 0;
}
