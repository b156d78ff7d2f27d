#pragma once

#include <QMessageBox>

// A modal box with an OK button and the application's title. In automatic mode it closes itself
// after 30 seconds, so that an unattended run never waits for a click.
void ShowMessageBox(QMessageBox::Icon AIcon, const QString &AText, bool AAutomatic);
