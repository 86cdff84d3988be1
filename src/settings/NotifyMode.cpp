#include "settings/NotifyMode.h"

#include "settings/RecordArchive.h"
#include "settings/StoreKey.h"
#include "settings/StoreKeys.h"

#include <vector>

void CNotifyMode::Transfer(CRecordArchive& archive)
{
    archive.ExchangeFlag(m_popupWindow);
    archive.ExchangeFlag(m_showSubject);
    archive.ExchangeFlag(m_onlyNew);
    archive.ExchangeFlag(m_allowDelete);
    archive.ExchangeFlag(m_playWav);
    archive.ExchangeInt32(m_reserved);
    archive.ExchangeString(m_wavFile);
}

namespace {

// The desktop notification flag as a value of its own beside "NotifyMode".
class CDesktopNotificationFlag : public CRecord
{
public:
    explicit CDesktopNotificationFlag(bool on)
        : m_on(on)
    {}
    void Transfer(CRecordArchive& archive) override { archive.ExchangeFlag(m_on); }
    bool m_on;
};

constexpr const char* kRecordValue = "NotifyMode";
constexpr const char* kDesktopValue = "DesktopNotification";

} // namespace

bool CNotifyMode::Load()
{
    CStoreKey key;
    if (!OpenOrCreate(key, EStoreRoot::User, kPreferencesKey))
        return false;
    CDesktopNotificationFlag desktop(m_desktopNotification);
    const std::vector<CStoreKey::ERead> outcomes =
        key.ReadRecords({{kRecordValue, this}, {kDesktopValue, &desktop}});
    // A record saved before the flag existed has none: the flag keeps its
    // value (on for a new record).
    if (outcomes[1] == CStoreKey::ERead::Read)
        m_desktopNotification = desktop.m_on;
    return true;
}

bool CNotifyMode::Save()
{
    CStoreKey key;
    if (!OpenOrCreate(key, EStoreRoot::User, kPreferencesKey))
        return false;
    CDesktopNotificationFlag desktop(m_desktopNotification);
    return key.WriteRecords({{kRecordValue, this}, {kDesktopValue, &desktop}});
}
