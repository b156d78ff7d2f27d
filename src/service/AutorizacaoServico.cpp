/*
 * Decides whether an account may start work, from a group name in the settings and the system's
 * account database. GrupoAutorizado supplies the name, and MotivoRecusa resolves it together with
 * the caller's uid, returning a text for the user or an empty string when the request may go on.
 * Nothing is cached between calls, and a group or account that cannot be found leads to a refusal.
 */
#include "service/AutorizacaoServico.h"

#include "platform/QVError.h"
#include "platform/TIniFile.h"

#include <QList>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

const QString GrupoPadrao = QStringLiteral("quarvel-atualizacao");

struct TConta {
    QString Nome;
    gid_t Grupo = 0;
};

// The name is copied into a QString because pw_name points into memoria, which is gone on return.
// A lookup error and an unknown uid both give nullopt.
std::optional<TConta> Conta(uid_t AUid) {
    std::vector<char> memoria(16384);
    passwd registro{};
    passwd *achado = nullptr;
    if (getpwuid_r(AUid, &registro, memoria.data(), memoria.size(), &achado) != 0 || !achado)
        return std::nullopt;
    return TConta{QString::fromLocal8Bit(achado->pw_name), achado->pw_gid};
}

std::optional<gid_t> IdGrupo(const QString &AGrupo) {
    std::vector<char> memoria(16384);
    group registro{};
    group *achado = nullptr;
    const QByteArray nome = AGrupo.toLocal8Bit();
    if (getgrnam_r(nome.constData(), &registro, memoria.data(), memoria.size(), &achado) != 0 ||
        !achado)
        return std::nullopt;
    return achado->gr_gid;
}

// Every group of the account, its primary group and those that list it as a member.
QList<gid_t> Grupos(const TConta &AConta) {
    const QByteArray nome = AConta.Nome.toLocal8Bit();
    int quantos = 64;
    std::vector<gid_t> grupos(size_t(quantos), 0);
    // When the array is too small, getgrouplist returns -1 and puts the size it needs in quantos.
    // With 70 groups, the first call fails at 64 and sets 70, and the second one fits.
    while (getgrouplist(nome.constData(), AConta.Grupo, grupos.data(), &quantos) < 0)
        grupos.resize(size_t(quantos), 0);
    // Only the first quantos entries are real. The rest of the array is zeros, which would
    // otherwise read as membership of group 0.
    return QList<gid_t>(grupos.begin(), grupos.begin() + quantos);
}

} // namespace

QString GrupoAutorizado(const QString &APastaTrabalho) {
    const QString grupo =
        TIniFile(APastaTrabalho + QStringLiteral("QuarvelUpdate.ini"))
            .ReadString(QStringLiteral("Servico"), QStringLiteral("Grupo"), GrupoPadrao)
            .trimmed();
    // A key that is present but blank counts as unset, so it falls back to the default as a
    // missing key does.
    return grupo.isEmpty() ? GrupoPadrao : grupo;
}

QString MotivoRecusa(uid_t AUid, const QString &AGrupo) {
    const std::optional<gid_t> grupo = IdGrupo(AGrupo);
    if (!grupo)
        return QStringLiteral("O grupo \"%1\", que a configuração do atualizador (seção [Servico], "
                              "chave Grupo) autoriza a atualizar os módulos, não existe neste "
                              "computador: peça ao administrador que crie o grupo ou corrija a "
                              "configuração.")
            .arg(AGrupo);
    // Ids are compared rather than names, so a second name for the installation's group is refused
    // as well. Both tests of the setting come before the account's, so a wrong setting is reported
    // as such whoever asks.
    if (*grupo == getgid())
        return QStringLiteral("A configuração do atualizador (seção [Servico], chave Grupo) "
                              "nomeia o grupo \"%1\", que é o da conta da instalação, e esse "
                              "grupo não autoriza ninguém: peça ao administrador que nomeie o "
                              "grupo da equipe que atualiza os módulos.")
            .arg(AGrupo);
    const std::optional<TConta> conta = Conta(AUid);
    if (!conta)
        return QStringLiteral("A conta de número %1 não existe neste computador e não pode "
                              "iniciar uma verificação nem uma atualização dos módulos.")
            .arg(AUid);
    if (!Grupos(*conta).contains(*grupo))
        return QStringLiteral("A conta \"%1\" não pode iniciar uma verificação nem uma "
                              "atualização dos módulos: só os membros do grupo \"%2\" podem. "
                              "Peça ao administrador que inclua a conta nesse grupo (e entre de "
                              "novo na sessão), ou acompanhe a atualização sem iniciá-la.")
            .arg(conta->Nome, AGrupo);
    return {};
}
