/*
 * Judges a file name in a folder by ownership and mode bits alone, changing nothing on disk. The
 * folder's owner is tested first, then its write bits, then the owner of whatever already stands
 * at the name; the first test that fails supplies the sentence returned.
 */
#include "platform/SharedFolder.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The running account's own, or root's, which every account trusts.
bool Confiavel(uid_t AOwner) {
    return AOwner == geteuid() || AOwner == 0;
}

} // namespace

QString SharedFolderFault(const QString &AFolder, const QString &AFileName) {
    struct stat folder {};
    // stat follows links, so a link to a folder is judged by the folder it leads to.
    if (stat(QFile::encodeName(AFolder).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return {};
    if (!Confiavel(folder.st_uid))
        return QStringLiteral("A pasta \"%1\" pertence a outra conta (uid %2), que poderia trocar "
                              "o arquivo; dê a pasta à conta do atualizador (chown) ou escolha "
                              "outra.")
            .arg(AFolder)
            .arg(folder.st_uid);
    // Mode 0755 ends with no fault, 0775 is refused below, and 1777 goes on to the owner of the
    // file.
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && (folder.st_mode & S_ISVTX) == 0)
        return QStringLiteral("Outras contas podem gravar na pasta \"%1\" (o grupo ou todos, sem "
                              "o bit sticky) e poderiam trocar o arquivo; tire delas essa "
                              "permissão (chmod go-w) ou escolha uma pasta da conta do "
                              "atualizador.")
            .arg(AFolder);
    struct stat file {};
    const QString path = QDir(AFolder).filePath(AFileName);
    // lstat looks at a link itself, so its own owner counts, not its target's. A name not yet
    // taken makes lstat fail, which is no fault.
    if (othersWrite && lstat(QFile::encodeName(path).constData(), &file) == 0 &&
        !Confiavel(file.st_uid))
        return QStringLiteral("O arquivo \"%1\" pertence a outra conta (uid %2), e o atualizador "
                              "não substitui numa pasta compartilhada o que outra conta pôs lá; "
                              "apague-o.")
            .arg(path)
            .arg(file.st_uid);
    return {};
}
