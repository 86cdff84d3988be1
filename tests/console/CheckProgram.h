#pragma once

#include <string>

// postlark-check as this build made it: the tests run the program itself.
inline const std::string kProgram = POSTLARK_CHECK_PATH;
