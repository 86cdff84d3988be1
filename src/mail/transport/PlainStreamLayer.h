#pragma once

#include "mail/transport/StreamLayer.h"

// Bytes go to and come from the socket unchanged: plain POP3 on port 110.
class CPlainStreamLayer : public CStreamLayer
{
public:
    ssize_t Write(int hSocket, const char* pData, std::size_t nLength, int nFlags,
                  int& nWaitEvent) override;
    ssize_t Read(int hSocket, char* pData, std::size_t nLength, int nFlags,
                 int& nWaitEvent) override;
};
