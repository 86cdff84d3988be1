#include "ui/UiTexts.h"

#include "support/StringTableChecks.h"

#include <gtest/gtest.h>

#include <set>

TEST(UiTexts, EveryEntryInBothLanguages)
{
    ExpectCompleteInBothLanguages(UiTexts());
}

// A window under zh_CN shows Chinese wherever there are words to translate:
// an entry may read the same in both languages only when it is a name, an
// address or a mark (or one of the link opener's reasons, which stay as the
// system writes them). An entry left in English by mistake shows up here.
TEST(UiTexts, ChineseTranslatesEveryWord)
{
    using T = EUiText;
    using ELanguage = CStringTable::ELanguage;
    const std::set<T> sameInBoth = {
        T::Browse,
        T::SecuritySslTls,
        T::SecurityStartTls,
        T::ProtocolPop3,
        T::ProtocolImap,
        T::AboutWebTarget,
        T::AboutMailTarget,
        T::AboutMailText,
        T::AboutWebText,
        T::LinkOpenFailed,
        T::LinkError0,
        T::LinkErrorFileNotFound,
        T::LinkErrorPathNotFound,
        T::LinkErrorAccessDenied,
        T::LinkErrorOutOfMemory,
        T::LinkErrorBadFormat,
        T::LinkErrorShare,
        T::LinkErrorAssocIncomplete,
        T::LinkErrorDdeTimeout,
        T::LinkErrorDdeFail,
        T::LinkErrorDdeBusy,
        T::LinkErrorNoAssoc,
        T::LinkErrorDllNotFound,
        T::LinkErrorUnknown,
        T::AppTitle,
    };
    for (const SStringEntry& entry : UiTexts().Entries(ELanguage::English)) {
        const T id = static_cast<T>(entry.id);
        const std::string chinese = UiTexts().Get(entry.id, ELanguage::SimplifiedChinese);
        if (sameInBoth.count(id) != 0)
            EXPECT_EQ(chinese, entry.text) << "entry " << entry.id;
        else
            EXPECT_NE(chinese, entry.text) << "entry " << entry.id << " is not translated";
    }
}
