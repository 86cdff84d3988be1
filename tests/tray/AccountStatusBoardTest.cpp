/*
 * Checks how CAccountStatusBoard turns finished checks into the rows its window lists. Each case
 * replays its reports through OnAccountChecked on a fresh board, in order, then asks for Rows with
 * the alias list stored at that moment and compares the whole vector. Found and Failed build the
 * reported outcomes; Checked and Unchecked build the rows expected back, so each case reads as
 * input reports against output rows.
 */
#include "tray/AccountStatusBoard.h"

#include <gtest/gtest.h>

namespace {

using CRow = CAccountStatusBoard::CRow;
using CClock = CAccountStatusBoard::CClock;

// A fixed instant, so expected rows compare exactly; kLater lies five minutes after it, giving two
// distinct, ordered check times.
const CClock::time_point kFirst = CClock::time_point(std::chrono::seconds(1'700'000'000));
const CClock::time_point kLater = kFirst + std::chrono::minutes(5);

CAccountOutcome Found(int newCount)
{
    CAccountOutcome outcome;
    outcome.newCount = newCount;
    return outcome;
}

CAccountOutcome Failed(ECheckFailure kind, const std::string& text)
{
    CAccountOutcome outcome;
    outcome.failure = CCheckFailure{kind, text};
    return outcome;
}

// The row expected after a finished check: checked set, its time and count, and no failure unless
// one is passed.
CRow Checked(const std::string& alias, CClock::time_point when, int newCount,
             std::optional<CCheckFailure> failure = std::nullopt)
{
    CRow row;
    row.alias = alias;
    row.checked = true;
    row.lastCheck = when;
    row.newCount = newCount;
    row.failure = std::move(failure);
    return row;
}

// Only the alias is set; every other field keeps CRow's defaults, which is what the board returns
// for an alias with no finished check.
CRow Unchecked(const std::string& alias)
{
    CRow row;
    row.alias = alias;
    return row;
}

// One OnAccountChecked call, replayed in vector order.
struct Report
{
    std::string alias;
    CAccountOutcome outcome;
    CClock::time_point when;
};

struct BoardCase
{
    const char* name;
    std::vector<Report> reports;
    std::vector<std::string> aliases; // the stored list when the window asks
    std::vector<CRow> rows;
};

class AccountStatusBoardTest : public ::testing::TestWithParam<BoardCase>
{};

// The board starts empty for each case, so rows depend only on this case's reports and alias list.
TEST_P(AccountStatusBoardTest, RowsFollowTheLastFinishedCheckOfEachStoredAccount)
{
    CAccountStatusBoard board;
    for (const Report& report : GetParam().reports)
        board.OnAccountChecked(report.alias, report.outcome, report.when);
    EXPECT_EQ(board.Rows(GetParam().aliases), GetParam().rows);
}

// The same kind and text the failing cases report, so an equal row shows the failure was kept
// unchanged; its expected count is 0, not the 2 found before.
const CCheckFailure kRefused{ECheckFailure::LoginRefused, "Password error!"};

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountStatusBoardTest,
    ::testing::Values(
        // Before any check every account is listed, unchecked, in list order.
        BoardCase{
            "NothingCheckedYet", {}, {"Work", "Home"}, {Unchecked("Work"), Unchecked("Home")}},
        BoardCase{"OneFoundMail",
                  {{"Home", Found(3), kFirst}},
                  {"Work", "Home"},
                  {Unchecked("Work"), Checked("Home", kFirst, 3)}},
        // The last check counts: mail found before is not added up.
        BoardCase{"LaterCheckReplacesTheEarlier",
                  {{"Home", Found(3), kFirst}, {"Home", Found(0), kLater}},
                  {"Home"},
                  {Checked("Home", kLater, 0)}},
        BoardCase{"FailureKeepsItsKindAndText",
                  {{"Home", Found(2), kFirst},
                   {"Home", Failed(ECheckFailure::LoginRefused, "Password error!"), kLater}},
                  {"Home"},
                  {Checked("Home", kLater, 0, kRefused)}},
        BoardCase{"SuccessAfterAFailureClearsIt",
                  {{"Home", Failed(ECheckFailure::LoginRefused, "Password error!"), kFirst},
                   {"Home", Found(1), kLater}},
                  {"Home"},
                  {Checked("Home", kLater, 1)}},
        // A stopped check finished nothing: the row stays as it was.
        BoardCase{
            "StoppedCheckChangesNothing",
            {{"Home", Found(2), kFirst}, {"Home", Failed(ECheckFailure::Stopped, ""), kLater}},
            {"Home"},
            {Checked("Home", kFirst, 2)}},
        BoardCase{"StoppedFirstCheckLeavesItUnchecked",
                  {{"Home", Failed(ECheckFailure::Stopped, ""), kFirst}},
                  {"Home"},
                  {Unchecked("Home")}},
        // Renamed or removed: an alias no longer stored is not listed, and
        // the new name starts unchecked.
        BoardCase{"RenamedAccountStartsUnchecked",
                  {{"Home", Found(1), kFirst}},
                  {"House"},
                  {Unchecked("House")}},
        // Aliases compare exactly, as the store's other per-account records do.
        BoardCase{"AliasesCompareWithCase",
                  {{"home", Found(4), kFirst}},
                  {"Home", "home"},
                  {Unchecked("Home"), Checked("home", kFirst, 4)}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
