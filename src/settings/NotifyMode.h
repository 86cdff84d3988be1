#pragma once

#include "settings/Object.h"

#include <cstdint>
#include <string>

// How new mail is announced. Stored as the value "NotifyMode" under the
// Preferences key: five flags, the reserved int32, the WAV file path.
class CNotifyMode : public CObject
{
public:
    std::string GetWavFile() const { return m_strWavFile; }
    void SetWavFile(const std::string& path) { m_strWavFile = path; }

    // A missing or unreadable value keeps the current fields; false only when
    // the store cannot be reached.
    bool Load();
    bool Save();

    void Transfer(CRecordArchive& archive) override;

    bool m_bPopupWindow = true;
    bool m_bShowSubject = false;
    bool m_bOnlyNew = true; // off: list every message of the mailbox
    bool m_bAllowDelete = false;
    bool m_bPlayWav = false;
    std::int32_t m_nReserved = 1; // kept as loaded and written back unchanged

private:
    std::string m_strWavFile;
};
