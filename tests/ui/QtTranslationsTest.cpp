// Qt's own texts follow the user's language: under zh_CN the standard
// buttons and the file chooser are Chinese, from Qt's installed translations.
#include "ui/QtTranslations.h"

#include "UiTest.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class QtTranslationsTest : public CUiTest
{
protected:
    ~QtTranslationsTest() override
    {
        UseLanguage("C");
        InstallQtTranslations();
    }

    static QString CancelText()
    {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text();
    }

    // The label of the file-name field of Qt's own file chooser.
    static QString FileNameLabel()
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
        return label != nullptr ? label->text() : QStringLiteral("<no label>");
    }
};

TEST_F(QtTranslationsTest, StandardButtonsAndFileChooserFollowTheLanguage)
{
    UseLanguage("zh_CN.UTF-8");
    ASSERT_TRUE(InstallQtTranslations())
        << "qtbase_zh_CN.qm is missing (scripts/install-deps.sh installs qt6-translations-l10n)";
    EXPECT_EQ(CancelText(), QString::fromUtf8("取消"));
    QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("x"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(FileNameLabel(), QString::fromUtf8("文件名称(&N)："));

    // Back in English, the translation is gone again.
    UseLanguage("en_US.UTF-8");
    EXPECT_FALSE(InstallQtTranslations());
    EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(FileNameLabel(), QStringLiteral("File &name:"));
}

} // namespace
