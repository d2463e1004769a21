// The formula language: operators and precedence, functions, variables and
// constants, the error codes with their positions, hostile texts, and the
// formula wave shaper's DSP table filled through the same evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "shell/builtin_modules.h"
#include "controls/evaluator.h"
#include "modules/utility/ug_wave_shaper.h"
#include "testing/module_bench.h"

namespace {

struct Case {
    const char* text;
    int32_t code;
    double result;
    int32_t assignment;
};

TEST(Evaluator, OperatorsPrecedenceFunctionsAndErrors) {
    const double pi = 3.141592653589793;
    const Case cases[] = {
        {"", 9, 0, 0},
        {" \t  ", 9, 0, 0},
        {"2 + 3 * 4", 0, 14, 0},
        {"(2 + 3) * 4", 0, 20, 0},
        {"10 - 4 - 3", 0, 3, 0},
        {"24 / 4 / 3", 0, 2, 0},
        {"-2^2", 0, 4, 0},
        {"2^-1", 0, 0.5, 0},
        {"2^3^2", 0, 8, 0},
        {"2*3^2", 0, 18, 0},
        {"+5", 0, 5, 0},
        {"--2", 1, 0, 0},
        {"7 % 3", 0, 1, 0},
        {"-7 % 3", 0, -1, 0},
        {"7.5 % 2", 0, 1.5, 0},
        {"1 / 0", 3, 0, 0},
        {"1 % 0", 3, 0, 0},
        {"y=3", 0, 3, 1},
        {"y = 2 * 4", 0, 8, 1},
        {"y=", 0, 0, 1},
        {"(y=2)*3", 0, 6, 0},
        {"SIN(PI/2)", 0, 1, 0},
        {"cos(0) + tan(0)", 0, 1, 0},
        {"asin(1)", 0, pi / 2, 0},
        {"acos(1) + atan(0)", 0, 0, 0},
        {"sinh(0) + cosh(0) + tanh(0)", 0, 1, 0},
        {"exp(1)", 0, std::exp(1.0), 0},
        {"log(e)", 0, 1, 0},
        {"log10(1000)", 0, 3, 0},
        {"sqrt(16)", 0, 4, 0},
        {"floor(-1.5) + ceil(1.2) + abs(-3)", 0, -2 + 2 + 3, 0},
        {"hypot(3, 4)", 0, 5, 0},
        {"deg(pi)", 0, 180, 0},
        {"rad(180)", 0, pi, 0},
        {"sgn(0)", 0, 1, 0},
        {"sgn(-0.5)", 0, -1, 0},
        {"sgn(sqrt(-1))", 0, -1, 0},
        {"min(2,1)", 0, 1, 0},
        {"min(1,2)", 0, 1, 0},
        {"max(1,1)", 0, 1, 0},
        {"max(1,3)", 0, 3, 0},
        {"foo(1)", 6, 0, 0},
        {"min(1)", 7, 0, 0},
        {"sin(1,2)", 7, 0, 0},
        {"max(1,2,3)", 7, 0, 0},
        {"max(,2)", 8, 0, 0},
        {"max(1,)", 8, 0, 0},
        {"()", 8, 0, 0},
        {"(1+2", 2, 0, 0},
        {"(1+2 3)", 2, 0, 0},
        {"2+", 1, 0, 0},
        {"3$", 1, 0, 0},
        {"*3", 1, 0, 0},
        {"2)", 0, 2, 0},
        {"2 3", 0, 2, 0},
        {"1.2.3", 0, 1.2, 0},
        {".5 + 5.", 0, 5.5, 0},
        {"1e3", 0, 1, 0}, // no exponents: the name "e3" after a complete statement is ignored
        {"nothere", 4, 0, 0},
        {"pi", 0, pi, 0},
        {"E", 0, std::exp(1.0), 0},
    };
    for (const Case& c : cases) {
        Evaluator evaluator;
        double result = -99.0;
        int32_t assignment = -1;
        const int32_t code = evaluator.Evaluate(c.text, result, assignment);
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_NEAR(result, c.result, 1e-12) << c.text;
        EXPECT_EQ(evaluator.ErrorCode(), c.code) << c.text;
        if (code == 0) {
            EXPECT_EQ(assignment, c.assignment) << c.text;
        }
    }
}

TEST(Evaluator, ErrorMessagesPositionsAndTokens) {
    const char* messages[] = {"",
                              "Syntax error",
                              "Unbalanced parenthesis",
                              "Division by zero",
                              "Unknown variable",
                              "Maximum variables exceeded",
                              "Unrecognised funtion",
                              "Wrong number of arguments to funtion",
                              "Missing an argument",
                              "Empty expression"};
    for (int32_t code = 0; code <= 9; ++code)
        EXPECT_STREQ(Evaluator::ErrorMessage(code), messages[code]);
    EXPECT_STREQ(Evaluator::ErrorMessage(10), "");

    Evaluator evaluator;
    double result = 0;
    int32_t assignment = 0;
    EXPECT_EQ(evaluator.Evaluate("3 + $", result, assignment), 1);
    EXPECT_EQ(evaluator.ErrorPosition(), 4);
    EXPECT_EQ(evaluator.ErrorToken(), "$");
    EXPECT_EQ(evaluator.Evaluate("MIN(1)", result, assignment), 7);
    EXPECT_EQ(evaluator.ErrorToken(), "min"); // the function's name, lower-cased
    EXPECT_EQ(evaluator.Evaluate("2 * Bogus", result, assignment), 4);
    EXPECT_EQ(evaluator.ErrorToken(), "bogus");
    EXPECT_EQ(evaluator.ErrorPosition(), 8);
    // A success clears the last error.
    EXPECT_EQ(evaluator.Evaluate("1", result, assignment), 0);
    EXPECT_EQ(evaluator.ErrorCode(), 0);
}

TEST(Evaluator, VariablesSlotsNamesConstantsAndEnvironment) {
    Evaluator evaluator;
    double result = 0;
    int32_t assignment = 0;
    // 50 slots: the 51st distinct name is refused, a known one is replaced.
    for (int i = 0; i < 50; ++i) {
        // Appended, not "v" + std::string: GCC 12 warns (-Wrestrict) on that
        // temporary in an optimised build.
        std::string text = std::to_string(i);
        text.insert(0, 1, 'v');
        text += '=';
        text += std::to_string(i);
        ASSERT_EQ(evaluator.Evaluate(text, result, assignment), 0) << text;
    }
    EXPECT_EQ(evaluator.Evaluate("v50=1", result, assignment), 5);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(evaluator.Evaluate("v7=70", result, assignment), 0);
    EXPECT_EQ(evaluator.Evaluate("v7 + v49", result, assignment), 0);
    EXPECT_EQ(result, 119.0);
    // Deleting frees a slot.
    EXPECT_EQ(evaluator.Evaluate("v3=", result, assignment), 0);
    EXPECT_EQ(evaluator.Evaluate("v3", result, assignment), 4);
    EXPECT_EQ(evaluator.Evaluate("v50=2", result, assignment), 0);
    EXPECT_FALSE(evaluator.DeleteVariable("v3"));
    EXPECT_TRUE(evaluator.DeleteVariable("v50"));

    // Only the first 15 characters of a name count.
    Evaluator names;
    EXPECT_EQ(names.Evaluate("abcdefghijklmnopq=1", result, assignment), 0);
    EXPECT_EQ(names.Evaluate("abcdefghijklmnoXYZ + 1", result, assignment), 0);
    EXPECT_EQ(result, 2.0);
    // A user variable hides a constant.
    EXPECT_EQ(names.Evaluate("pi=3", result, assignment), 0);
    EXPECT_EQ(names.Evaluate("pi", result, assignment), 0);
    EXPECT_EQ(result, 3.0);

    // "_name": the environment (names are read lower-cased); a variable
    // assigned with a leading "_" is never read back.
    ::setenv("wbformulatest", "2.5", 1);
    ::unsetenv("wbformulamissing");
    EXPECT_EQ(names.Evaluate("_WBFORMULATEST * 2", result, assignment), 0);
    EXPECT_EQ(result, 5.0);
    EXPECT_EQ(names.Evaluate("_wbformulamissing", result, assignment), 4);
    EXPECT_EQ(names.Evaluate("_wbformulamissing = 4", result, assignment), 0);
    EXPECT_EQ(names.Evaluate("_wbformulamissing", result, assignment), 4);
    ::unsetenv("wbformulatest");
}

TEST(Evaluator, HostileTextsEndWithAnErrorOrAValue) {
    Evaluator evaluator;
    double result = 0;
    int32_t assignment = 0;
    // Deep nesting is refused instead of exhausting the stack.
    EXPECT_EQ(evaluator.Evaluate(std::string(100000, '('), result, assignment), 1);
    EXPECT_EQ(evaluator.Evaluate(std::string(150, '(') + "1" + std::string(150, ')'), result, assignment), 0);
    EXPECT_EQ(result, 1.0);
    std::string calls;
    for (int i = 0; i < 5000; ++i)
        calls += "abs(";
    EXPECT_EQ(evaluator.Evaluate(calls + "1", result, assignment), 1);
    // Long tokens: a number keeps its full value, a long name its first 15
    // characters.
    EXPECT_EQ(evaluator.Evaluate(std::string(40, '9'), result, assignment), 0);
    EXPECT_DOUBLE_EQ(result, std::stod(std::string(40, '9')));
    EXPECT_EQ(evaluator.Evaluate(std::string(500, 'z'), result, assignment), 4);
    EXPECT_EQ(evaluator.ErrorToken().size(), 31u);
    // Bytes outside the language.
    EXPECT_EQ(evaluator.Evaluate(std::string("1 +\xE9"), result, assignment), 1);
    EXPECT_EQ(evaluator.Evaluate(std::string("1\0+2", 4), result, assignment), 1);

    // Random texts over the language's alphabet: every one ends.
    const std::string alphabet = "0123456789.+-*/%^(),= \txyzpiesncomaglqrt_$";
    std::mt19937 random(1234);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const size_t length = random() % 60;
        for (size_t k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        const int32_t code = evaluator.Evaluate(text, result, assignment);
        EXPECT_TRUE(code >= 0 && code <= 9) << text;
        if (code != 0) {
            EXPECT_EQ(result, 0.0) << text;
        }
    }
}

// A number too small for a double reads 0 (it used to read as infinity); one
// too large stays infinite.
TEST(Evaluator, NumbersThatUnderflowReadZero) {
    Evaluator evaluator;
    double result = -1;
    int32_t assignment = 0;
    const std::string zeros(400, '0');
    std::string tiny = "0.";
    tiny.append(zeros).append("1");
    EXPECT_EQ(evaluator.Evaluate(tiny, result, assignment), 0);
    EXPECT_EQ(result, 0.0);
    std::string tinySum = ".";
    tinySum.append(zeros).append("7 + 2");
    EXPECT_EQ(evaluator.Evaluate(tinySum, result, assignment), 0);
    EXPECT_EQ(result, 2.0);
    std::string overTiny = "1 / ";
    overTiny.append(tiny);
    EXPECT_EQ(evaluator.Evaluate(overTiny, result, assignment), 3); // division by zero
    std::string huge = "1";
    huge.append(zeros);
    EXPECT_EQ(evaluator.Evaluate(huge, result, assignment), 0);
    EXPECT_TRUE(std::isinf(result));
    std::string longTiny = "0";
    longTiny.append(zeros).append(".").append(zeros).append("3");
    EXPECT_EQ(evaluator.Evaluate(longTiny, result, assignment), 0);
    EXPECT_EQ(result, 0.0);
}

TEST(EvaluateShapeFormula, ConvertsFailuresAndNonFiniteResultsToZero) {
    // Infinite results, and results beyond the float range, give 0 as a
    // result that is not a number does.
    EXPECT_EQ(EvaluateShapeFormula(CString(u"exp(x*100)"), 5.0f), 0.0f);
    EXPECT_EQ(EvaluateShapeFormula(CString(u"-exp(x*100)"), 5.0f), 0.0f);
    EXPECT_EQ(EvaluateShapeFormula(CString(u"10^39"), 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(EvaluateShapeFormula(CString(u"exp(x*100)"), -0.01f), std::exp(-1.0f));
    EXPECT_FLOAT_EQ(EvaluateShapeFormula(CString(u"10^38"), 0.0f), 1e38f);
    EXPECT_FLOAT_EQ(EvaluateShapeFormula(CString(u"x * x / 5"), 5.0f), 5.0f);
    EXPECT_FLOAT_EQ(EvaluateShapeFormula(CString(u"X * 2"), -1.5f), -3.0f);
    EXPECT_EQ(EvaluateShapeFormula(CString(u"sqrt(-1)"), 1.0f), 0.0f);
    EXPECT_EQ(EvaluateShapeFormula(CString(u"1 / (x - 1)"), 1.0f), 0.0f);
    EXPECT_EQ(EvaluateShapeFormula(CString(u"x +"), 1.0f), 0.0f);
    // A character outside the language is a syntax error wherever it stands.
    EXPECT_EQ(EvaluateShapeFormula(CString(u"2 \u00e9"), 1.0f), 0.0f);
    EXPECT_EQ(EvaluateShapeFormula(CString(u"\u00e9 2"), 1.0f), 0.0f);
    // At most 199 characters are read: a term beyond them is cut off.
    std::u16string text = u"1" + std::u16string(197, u' ') + u"+2";
    EXPECT_EQ(EvaluateShapeFormula(CString(text), 0.0f), 0.0f); // "1 ... +" is cut before the 2
    text = u"1" + std::u16string(196, u' ') + u"+2";
    EXPECT_EQ(EvaluateShapeFormula(CString(text), 0.0f), 3.0f);
}

TEST(EvaluateShapeFormula, FillsTheFormulaWaveShapersTable) {
    RegisterBuiltinModules();
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    auto& shaper = bench.Create<ug_wave_shaper2>();
    bench.Run(64);
    // The module's default formula "5 * sin(x/PI)".
    shaper.BuildCurve();
    const float* table = shaper.Table();
    for (int j : {0, 100, 256, 400, 512}) {
        const double x = (j / 512.0 - 0.5) * 10.0;
        EXPECT_NEAR(table[j], 5.0 * std::sin(x / 3.141592653589793) * 0.1, 1e-6) << j;
    }
}

} // namespace
