#pragma once

#include <QString>

// A file the program replaces in a folder that the administrator chose and other accounts may
// share (the metrics for a collector, for instance) must not be replaced or planted by them: a
// folder of another account, or one that other accounts may write without the sticky bit, lets
// them swap the file after it is written; in a shared folder with the sticky bit they cannot
// touch the program's file, but may have put one of theirs at its name first.

// Why another account could replace or plant AFileName (a name in AFolder), as a sentence; empty
// when none can, and when the folder is missing or not a folder (the write then says so).
QString SharedFolderFault(const QString &AFolder, const QString &AFileName);
