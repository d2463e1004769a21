/*
 * Checks how a message box is answered without a user: the default sink writes it to standard
 * error as UTF-8 and returns the default button, while a MessageBoxCapture records boxes and
 * answers them for as long as it lives. Captures nest, and the end of each brings back what was in
 * place before it.
 */
#include "platform/win/message_box.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, DefaultSinkWritesTitleAndTextToStandardError) {
    testing::internal::CaptureStderr();
    const int answer = ShowMessageBox(u"Feedback path \u00e9", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, u"Patch");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Patch: Feedback path \xc3\xa9\n");
    EXPECT_EQ(answer, IDNO);

    testing::internal::CaptureStderr();
    ShowMessageBox(u"plain");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wirebloom: plain\n");
}

TEST(MessageBox, DefaultAnswerIsTheDefaultButton) {
    // A default button beyond the last one falls back to the first, not to the nearest: MB_YESNO
    // with MB_DEFBUTTON3 gives IDYES. Icon bits do not affect the answer.
    const std::pair<std::uint32_t, int> cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK}, // no second button: the first
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0xE, IDOK}, // an unknown box kind
    };
    for (const auto& [flags, answer] : cases)
        EXPECT_EQ(DefaultMessageBoxAnswer(flags), answer) << std::hex << flags;
}

TEST(MessageBox, CaptureRecordsAndAnswersThenRestores) {
    {
        MessageBoxCapture outer;
        {
            MessageBoxCapture inner(IDRETRY);
            EXPECT_EQ(ShowMessageBox(u"first", MB_RETRYCANCEL, u"T"), IDRETRY);
            ASSERT_EQ(inner.Boxes().size(), 1u);
            EXPECT_EQ(inner.Boxes()[0].title, u"T");
            EXPECT_EQ(inner.Boxes()[0].flags, static_cast<std::uint32_t>(MB_RETRYCANCEL));
        }
        EXPECT_EQ(ShowMessageBox(u"second", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
        // Only the second box is here: the first went to the inner capture alone. Without an
        // answer of its own, the outer capture gave the box's default button, IDCANCEL.
        EXPECT_EQ(outer.Texts(), (std::vector<std::u16string>{u"second"}));
    }
    testing::internal::CaptureStderr();
    ShowMessageBox(u"third");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wirebloom: third\n");
}

} // namespace
