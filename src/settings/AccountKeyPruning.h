#pragma once

// Deletes the stored mail records (sizes, ids, IMAP UIDs, what the download
// agent handed on) and window geometries of aliases that no stored account
// has any more (names compared exactly). Run at exit; does not wait for a store that another
// connection holds locked (nothing is pruned then).
void PruneAccountKeys();
