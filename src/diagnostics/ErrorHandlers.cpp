#include "diagnostics/ErrorHandlers.h"

#include "diagnostics/AutomaticRunLog.h"
#include "diagnostics/ErrorLog.h"
#include "diagnostics/MessageBoxes.h"
#include "diagnostics/QVInfo.h"
#include "inventory/QVTypes.h"
#include "platform/QVError.h"

#include <QApplication>

TErrorHandlers::TErrorHandlers(const QString &AExecutable, QObject *AOwner)
    : QObject(AOwner), FExecutable(AExecutable) {}

void TErrorHandlers::HandleException(QObject *ASender, const std::exception &AError) {
    FScene = CurrentScene();
    if (!FAutomatic) {
        ApplicationEvtPrincipalException(ASender, AError);
        aplctnvnts1Exception(ASender, AError);
        return;
    }
    WriteJournal(AError);
    // Standard error keeps the error for a timer's journal or cron, also when a box shows it.
    if (FShowBoxes)
        WriteDatedLine(ErrorBoxText(ErrorMessage(AError)));
    aplctnvnts1Exception(ASender, AError);
    ShowErrorBox(AError);
}

// Without a QApplication, as in a run without a display, there are no windows to name.
TErrorHandlers::TErrorScene TErrorHandlers::CurrentScene() {
    TErrorScene scene;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return scene;
    if (const QWidget *window = QApplication::activeWindow())
        scene.ActiveWindowCaption = window->windowTitle();
    if (const QWidget *control = QApplication::focusWidget())
        scene.FocusedControlName = control->objectName();
    return scene;
}

void TErrorHandlers::ApplicationEvtPrincipalException(QObject *, const std::exception &AError) {
    WriteJournal(AError);
    ShowErrorBox(AError);
}

void TErrorHandlers::aplctnvnts1Exception(QObject *, const std::exception &AError) {
    if (!FWritesFolder)
        return;
    TErrorDetails details;
    details.Now = QDateTime::currentDateTime();
    details.ProgramVersion = FormatVersion(GetFileVersionNumber(FExecutable));
    details.SystemVersion = TQVInfo().GetWindowsVersion();
    details.ActiveWindowCaption = FScene.ActiveWindowCaption;
    details.FocusedControlName = FScene.FocusedControlName;
    details.ErrorClass = ErrorClassName(AError);
    details.Message = ErrorMessage(AError);
    try {
        AppendDetailBlock(DetailedLogFileName(FExecutable), DetailBlock(details));
    } catch (const EFileError &error) {
        // The error being reported matters more than its log; the user still sees it.
        qWarning("%s", qPrintable(error.Message()));
    }
}

void TErrorHandlers::WriteJournal(const std::exception &AError) {
    // In automatic mode the box's text is on standard error already.
    if (!FWritesFolder) {
        if (!FAutomatic)
            WriteDatedLine(ErrorMessage(AError));
        return;
    }
    try {
        AppendJournalLine(JournalFileName(FExecutable),
                          JournalLine(QDateTime::currentDateTime(), ErrorMessage(AError)));
    } catch (const EFileError &error) {
        qWarning("%s", qPrintable(error.Message()));
    }
}

void TErrorHandlers::ShowErrorBox(const std::exception &AError) {
    const QString text = ErrorBoxText(ErrorMessage(AError));
    if (FShowBoxes)
        ShowMessageBox(QMessageBox::Critical, text, FAutomatic);
    else
        WriteDatedLine(text);
}
