// Stored bytes decoded into every record kind, and what decodes written back
// and read again: the decoder must stay inside its bytes and a record that
// decoded whole must survive its own round trip.
#include "settings/Accounts.h"
#include "settings/MailRecord.h"
#include "settings/NotifyMode.h"
#include "settings/Options.h"
#include "settings/RecordArchive.h"

#include <cstdlib>
#include <vector>

namespace {

template <typename Record>
void DecodeAndRoundTrip(const std::uint8_t* data, std::size_t size)
{
    Record record;
    CRecordArchive reader(data, size);
    record.Transfer(reader);
    if (!reader.IsOk())
        return;
    CRecordArchive writer;
    record.Transfer(writer);
    if (!writer.IsOk())
        return; // a password that could not be protected here: nothing to compare
    Record again;
    CRecordArchive rereader(writer.GetBytes().data(), writer.GetBytes().size());
    again.Transfer(rereader);
    if (!rereader.IsOk())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Keys for the password fields go to a throw-away place, never the user's.
    static const bool prepared = [] {
        setenv("XDG_DATA_HOME", "/tmp/postlark-fuzz-data", 1);
        setenv("XDG_CONFIG_HOME", "/tmp/postlark-fuzz-config", 1);
        return true;
    }();
    (void)prepared;

    DecodeAndRoundTrip<CAccounts>(data, size);
    DecodeAndRoundTrip<COptions>(data, size);
    DecodeAndRoundTrip<CNotifyMode>(data, size);

    CMailRecord mail;
    CRecordArchive mailReader(data, size);
    mail.Transfer(mailReader);

    CRecordArchive words(data, size);
    std::vector<std::uint32_t> list;
    std::string text;
    words.ReadWordList(list);
    CRecordArchive strings(data, size);
    while (strings.ReadString(text)) {
    }
    return 0;
}
