#pragma once

// The tray icon's pictures, by the numbers of their files (res/icons/<n>.svg,
// ":/icons/<n>.svg" in the program).
enum ETrayPicture : int {
    PICTURE_CHECKING = 134,      // green face
    PICTURE_SLEEPING = 135,      // yellow face
    PICTURE_STOPPED = 136,       // grey face
    PICTURE_NEWMAIL = 137,       // red exclamation mark
    PICTURE_NEWMAIL_BLINK = 155, // the new-mail picture without its mark
    // Drawn over whichever of the above shows while an account is failing: a
    // warning triangle in the upper right corner.
    PICTURE_FAILING_MARK = 158,
    // The program's own icon (windows, task switchers): the stopped picture.
    PICTURE_PROGRAM = PICTURE_STOPPED,
};
