#include "platform/PastaVerificada.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder as messages name it: without the trailing separator, but the root folder.
QString NaMensagem(const QString &ACaminho) {
    return ACaminho.size() > 1 && ACaminho.endsWith(u'/') ? ACaminho.chopped(1) : ACaminho;
}

QString ComBarra(const QString &ACaminho) {
    return ACaminho.endsWith(u'/') ? ACaminho : ACaminho + u'/';
}

// The fault of a folder whose handle could not be had: ENOTDIR (or ELOOP) is something other
// than a folder at the name, a link among them; what it is only words the message.
TExamePasta NaoAberta(const QString &ACaminho, int AErro) {
    const QString pasta = NaMensagem(ACaminho);
    struct stat status {};
    const bool link =
        lstat(QFile::encodeName(pasta).constData(), &status) == 0 && S_ISLNK(status.st_mode);
    if (AErro == ELOOP || AErro == ENOTDIR)
        return {TDefeitoPasta::NaoEPasta,
                QStringLiteral("\"%1\" não é uma pasta real (é %2): o atualizador não trabalha "
                               "através dele, e nada foi lido nem gravado ali. Ponha no lugar "
                               "uma pasta da conta da instalação.")
                    .arg(pasta,
                         link ? QStringLiteral("um link simbólico") : QStringLiteral("um arquivo")),
                0};
    return {TDefeitoPasta::Inacessivel,
            QStringLiteral("A pasta \"%1\" não pôde ser aberta: %2. Nada foi lido nem gravado "
                           "nela.")
                .arg(pasta, qt_error_string(AErro)),
            0};
}

// The fault of an open folder, from what fstat says of it.
TExamePasta Examina(const struct stat &AStatus, const QString &ACaminho) {
    const QString pasta = NaMensagem(ACaminho);
    if (!S_ISDIR(AStatus.st_mode))
        return NaoAberta(ACaminho, ENOTDIR);
    if (AStatus.st_uid != geteuid())
        return {TDefeitoPasta::OutroDono,
                QStringLiteral("A pasta \"%1\" pertence à conta %2, e o atualizador está rodando "
                               "como %3: nada foi lido nem gravado nela. Rode o atualizador como "
                               "%2.")
                    .arg(pasta, NomeConta(AStatus.st_uid), NomeConta(geteuid())),
                AStatus.st_uid};
    if ((AStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {TDefeitoPasta::GravavelPorOutros,
                QStringLiteral("A pasta \"%1\" (da conta %2) pode ser gravada por outras contas "
                               "(permissões %3), que poderiam trocar os arquivos do atualizador: "
                               "nada foi lido nem gravado nela. Tire delas essa permissão "
                               "(chmod go-w \"%1\"); só a conta da instalação grava nela.")
                    .arg(pasta, NomeConta(AStatus.st_uid))
                    .arg(AStatus.st_mode & 07777, 4, 8, QLatin1Char('0')),
                AStatus.st_uid};
    return {TDefeitoPasta::Nenhum, {}, AStatus.st_uid};
}

// A trailing separator would have the system follow a link at the name despite O_NOFOLLOW, so
// the name goes without it.
int AbrePasta(int APasta, const QString &ANome) {
    return openat(APasta, QFile::encodeName(NaMensagem(ANome)).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

QString NomeConta(uid_t AConta) {
    std::vector<char> buffer(16384);
    struct passwd conta {};
    struct passwd *achada = nullptr;
    if (getpwuid_r(AConta, &conta, buffer.data(), buffer.size(), &achada) == 0 && achada != nullptr)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(conta.pw_name)).arg(AConta);
    return QStringLiteral("uid %1").arg(AConta);
}

TExamePasta ExaminaPasta(const QString &ACaminho) {
    const int descritor = AbrePasta(AT_FDCWD, ACaminho);
    if (descritor < 0)
        return NaoAberta(ACaminho, errno);
    struct stat status {};
    const int erro = fstat(descritor, &status) == 0 ? 0 : errno;
    close(descritor);
    return erro == 0 ? Examina(status, ACaminho) : NaoAberta(ACaminho, erro);
}

TPastaVerificada::TPastaVerificada(int ADescritor, const QString &ACaminho)
    : FDescritor(ADescritor), FCaminho(ComBarra(ACaminho)) {}

TPastaVerificada::~TPastaVerificada() {
    close(FDescritor);
}

std::shared_ptr<const TPastaVerificada> TPastaVerificada::Verifica(int ADescritor,
                                                                   const QString &ACaminho) {
    if (ADescritor < 0)
        throw EPastaRecusada(ACaminho, NaoAberta(ACaminho, errno).Texto);
    struct stat status {};
    const TExamePasta exame =
        fstat(ADescritor, &status) == 0 ? Examina(status, ACaminho) : NaoAberta(ACaminho, errno);
    if (exame.Defeito != TDefeitoPasta::Nenhum) {
        close(ADescritor);
        throw EPastaRecusada(ACaminho, exame.Texto);
    }
    return std::shared_ptr<const TPastaVerificada>(new TPastaVerificada(ADescritor, ACaminho));
}

std::shared_ptr<const TPastaVerificada> TPastaVerificada::Abre(const QString &ACaminho) {
    return Verifica(AbrePasta(AT_FDCWD, ACaminho), ACaminho);
}

std::shared_ptr<const TPastaVerificada> TPastaVerificada::Subpasta(const QString &ANome) const {
    // As a new folder always was (0777 less the umask); an existing name is opened as it is,
    // and whatever stands there is checked below.
    mkdirat(FDescritor, QFile::encodeName(ANome).constData(), 0777);
    return Verifica(AbrePasta(FDescritor, ANome), FCaminho + ANome);
}
