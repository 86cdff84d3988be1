/*
 * Replaces Qt's translator for the user's language. The translator installed before is always
 * removed and deleted first, so a switch back to English also drops it. A new translator is kept
 * only when both loading and installing succeed.
 */
#include "ui/QtTranslations.h"

#include "base/StringTable.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

bool InstallQtTranslations()
{
    // Owned by the application object; main thread only.
    static QPointer<QTranslator> s_pInstalled;
    if (s_pInstalled) {
        QCoreApplication::removeTranslator(s_pInstalled);
        delete s_pInstalled.data();
    }
    if (CStringTable::UserLanguage() != CStringTable::ELanguage::SimplifiedChinese)
        return false;
    // Parented to the application object, so it lives as long as the application unless it is
    // replaced here.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    s_pInstalled = translator;
    return true;
}
