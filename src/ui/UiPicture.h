#pragma once

// The windows' own pictures, by the numbers of their files (res/icons/<n>.svg,
// ":/icons/<n>.svg" in the program).
enum EUiPicture : int {
    PICTURE_ABOUT = 142,                // the about box's picture, 60 x 165
    PICTURE_NEWMAIL_WINDOW = 144,       // 32 x 32, letter with the red mark
    PICTURE_NEWMAIL_WINDOW_BLINK = 145, // the same letter without it
    PICTURE_NEW_MARK = 152,             // 16 x 16 mark of a new row
};
