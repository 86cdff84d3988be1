/*
 * Loads one check's settings; the first failed read ends it.
 */
#include "engine/CheckSettings.h"

bool CCheckSettings::Load()
{
    accounts.RemoveAll();
    return accounts.Load() && options.Load() && notifyMode.Load();
}
