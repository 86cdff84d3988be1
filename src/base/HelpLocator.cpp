/*
 * Builds the help page's file name from the language and searches two fixed folders for it, trying
 * the user's language first and English second.
 */
#include "base/HelpLocator.h"

#include <filesystem>
#include <system_error>

std::string CHelpLocator::FileName(CStringTable::ELanguage language)
{
    return language == CStringTable::ELanguage::SimplifiedChinese ? "postlark.zh_CN.html"
                                                                  : "postlark.html";
}

std::string CHelpLocator::Find(const std::string& programDir, CStringTable::ELanguage language)
{
    if (programDir.empty())
        return {};
    namespace fs = std::filesystem;
    const fs::path dir(programDir);
    // For a programDir of /usr/bin, the second folder is /usr/share/postlark/help.
    const fs::path folders[] = {dir / "help", dir.parent_path() / "share" / "postlark" / "help"};
    for (CStringTable::ELanguage choice : {language, CStringTable::ELanguage::English}) {
        for (const fs::path& folder : folders) {
            const fs::path page = folder / FileName(choice);
            // The error_code overload keeps a folder that cannot be read from throwing; it only
            // counts as no page.
            std::error_code error;
            if (fs::is_regular_file(page, error))
                return page.lexically_normal().string();
        }
    }
    return {};
}
