#pragma once

#include "engine/Plano.h"

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

// The names by which the installation's service and its clients meet on the system bus. The
// package's bus policy, systemd unit and bus-activation file use the same names.
namespace ProtocoloServico {

inline const QString Nome = QStringLiteral("br.com.quarvel.QuarvelUpdate");
inline const QString Caminho = QStringLiteral("/br/com/quarvel/QuarvelUpdate");
inline const QString Interface = Nome;
// The first argument that starts the updater as the service.
inline const QString ArgumentoServico = QStringLiteral("servico");

// The errors the service answers a request with: the caller may not start work, or work is under
// way already.
inline const QString ErroNaoAutorizado = Nome + QStringLiteral(".Error.NaoAutorizado");
inline const QString ErroOcupado = Nome + QStringLiteral(".Error.Ocupado");

// The exit code of a start that found another updater of the installation at work, which did not
// take its request: nothing was done, and it was no failed start-up either.
inline constexpr int CodigoOutraInstancia = 4;

// The values with a type of their own that cross the bus; called once before the first message.
void RegistraTipos();

} // namespace ProtocoloServico

// A staged build waiting for a later stage, on the bus as (module, version, share, included).
QDBusArgument &operator<<(QDBusArgument &AArgumento, const TEtapaModulo &AEtapa);
const QDBusArgument &operator>>(const QDBusArgument &AArgumento, TEtapaModulo &AEtapa);

Q_DECLARE_METATYPE(TEtapaModulo)
