#pragma once

#include "settings/Record.h"

#include <cstdint>
#include <string>

// How new mail is announced. Stored as the value "NotifyMode" under the
// Preferences key: five flags, the reserved int32, the WAV file path. The
// desktop notification setting is stored beside it as the value
// "DesktopNotification" (one flag), so that the record's own stored form
// stays as it always was.
class CNotifyMode : public CRecord
{
public:
    std::string GetWavFile() const { return m_wavFile; }
    void SetWavFile(const std::string& path) { m_wavFile = path; }

    // A missing or unreadable value keeps the current fields (each of the two
    // values on its own); false only when the store cannot be reached.
    bool Load();
    // Writes both values in one transaction.
    bool Save();

    // The record's own fields; not the desktop notification flag.
    void Transfer(CRecordArchive& archive) override;

    bool m_popupWindow = true;
    bool m_showSubject = false;
    bool m_onlyNew = true; // off: list every message of the mailbox
    bool m_allowDelete = false;
    bool m_playWav = false;
    std::int32_t m_reserved = 1; // kept as loaded and written back unchanged
    // One desktop notification per account whose check finds new mail,
    // besides the new-mail window. Stored beside the record.
    bool m_desktopNotification = true;

private:
    std::string m_wavFile;
};
