#pragma once

class CRecordArchive;

// Root of every stored record. Transfer writes the record's fields in their
// fixed order when the archive is storing and reads them back in the same
// order when it is loading; nothing else (no class name, no version) is stored.
class CRecord
{
public:
    virtual ~CRecord() = default;
    virtual void Transfer(CRecordArchive& archive) = 0;
};
