/*
 * Factory functions that each build one CDialogueStep of a single kind, filling only the fields
 * that kind reads and leaving the rest at their defaults. ClientLines goes the other way, pulling
 * the expected client lines back out of a finished script so a test can compare them with the
 * server's command log.
 */
#include "servers/DialogueStep.h"

#include <utility>

std::vector<std::string> ClientLines(const std::vector<CDialogueStep>& script)
{
    std::vector<std::string> lines;
    for (const CDialogueStep& step : script) {
        // Only EXPECT_LINE steps count; a script with no Client steps, or an empty one, gives an
        // empty vector.
        if (step.m_eKind == CDialogueStep::EXPECT_LINE)
            lines.push_back(step.m_strBytes);
    }
    return lines;
}

CDialogueStep Client(std::string strLine)
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::EXPECT_LINE;
    step.m_strBytes = std::move(strLine);
    return step;
}

CDialogueStep Server(std::string strBytes)
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::SEND;
    step.m_strBytes = std::move(strBytes);
    return step;
}

// The cuts are stored as given, with no sorting or bounds check here.
CDialogueStep ServerSplit(std::string strBytes, std::vector<std::size_t> arrCuts)
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::SEND_PIECES;
    step.m_strBytes = std::move(strBytes);
    step.m_arrCuts = std::move(arrCuts);
    return step;
}

CDialogueStep ServerDrip(std::string strBytes)
{
    std::vector<std::size_t> arrCuts;
    // For "+OK" the cuts are {1, 2}, giving pieces "+", "O" and "K"; text of zero or one byte
    // gives no cuts and so a single piece.
    for (std::size_t i = 1; i < strBytes.size(); ++i)
        arrCuts.push_back(i);
    return ServerSplit(std::move(strBytes), std::move(arrCuts));
}

CDialogueStep Stall()
{
    CDialogueStep step;
    // STALL, CLOSE, CLOSE_BARE, HANG_UP and START_TLS steps carry no bytes; only the kind matters
    // to the server.
    step.m_eKind = CDialogueStep::STALL;
    return step;
}

CDialogueStep CloseConnection()
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::CLOSE;
    return step;
}

CDialogueStep CloseWithoutNotify()
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::CLOSE_BARE;
    return step;
}

CDialogueStep HangUp()
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::HANG_UP;
    return step;
}

CDialogueStep ServerStartsTls()
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::START_TLS;
    return step;
}

CDialogueStep ServerEndless(std::string strFirst, std::string strRepeat)
{
    CDialogueStep step;
    step.m_eKind = CDialogueStep::SEND_ENDLESS;
    step.m_strBytes = std::move(strFirst);
    step.m_strRepeat = std::move(strRepeat);
    return step;
}

CDialogueStep ServerTrickle(std::string strFirst, std::string strRepeat,
                            std::chrono::milliseconds pause)
{
    // Reuses ServerEndless to fill both texts, then only the kind and pause change; other kinds
    // keep m_pause at zero.
    CDialogueStep step = ServerEndless(std::move(strFirst), std::move(strRepeat));
    step.m_eKind = CDialogueStep::TRICKLE;
    step.m_pause = pause;
    return step;
}
