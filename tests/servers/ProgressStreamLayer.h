#pragma once

#include "mail/transport/PlainStreamLayer.h"
#include "servers/ReadProgress.h"

#include <memory>

// A plain layer that reports every read to a CReadProgress, so that a
// scripted server can hand out a split reply one piece per client read.
// Lives in the client's socket, on the client's thread.
class CProgressStreamLayer : public CPlainStreamLayer
{
public:
    explicit CProgressStreamLayer(std::shared_ptr<CReadProgress> pProgress);
    ~CProgressStreamLayer() override;

    ssize_t Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                 int& nWaitEvent) override;

private:
    std::shared_ptr<CReadProgress> m_pProgress;
};
