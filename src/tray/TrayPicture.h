#pragma once

// The tray icon's pictures, by the numbers of their files (res/icons/<n>.svg,
// ":/icons/<n>.svg" in the program).
enum ETrayPicture : int {
    PICTURE_CHECKING = 134,      // green face
    PICTURE_SLEEPING = 135,      // yellow face
    PICTURE_STOPPED = 136,       // grey face
    PICTURE_NEWMAIL = 137,       // red exclamation mark
    PICTURE_NEWMAIL_BLINK = 155, // the new-mail picture without its mark
    // The program's own icon (windows, task switchers): the stopped picture.
    PICTURE_PROGRAM = PICTURE_STOPPED,
};
