#pragma once

// Qt's own texts (the standard buttons of message boxes, the file chooser,
// the context menu of text fields) in the user's language, as the string
// tables choose it (CStringTable::UserLanguage), from Qt's translations
// (qtbase_<lang>.qm in QLibraryInfo's translations folder). An earlier
// installation is replaced, so a change of language takes effect. True when a translation is in
// use; false for English and when the file is missing (Qt's texts then stay English). Main thread
// only, after the application object exists.
bool InstallQtTranslations();
