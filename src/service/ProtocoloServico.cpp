/*
 * Lets Qt's D-Bus layer carry staged builds through the two stream operators, once their types are
 * registered.
 */
#include "service/ProtocoloServico.h"

#include <QDBusMetaType>

void ProtocoloServico::RegistraTipos() {
    qDBusRegisterMetaType<TEtapaModulo>();
    // Registering the element alone does not cover its list.
    qDBusRegisterMetaType<QList<TEtapaModulo>>();
}

QDBusArgument &operator<<(QDBusArgument &AArgumento, const TEtapaModulo &AEtapa) {
    AArgumento.beginStructure();
    AArgumento << AEtapa.Modulo << AEtapa.Versao << AEtapa.Percentual << AEtapa.Incluida;
    AArgumento.endStructure();
    return AArgumento;
}

const QDBusArgument &operator>>(const QDBusArgument &AArgumento, TEtapaModulo &AEtapa) {
    AArgumento.beginStructure();
    // Must match the writer's order: D-Bus structures carry no field names.
    AArgumento >> AEtapa.Modulo >> AEtapa.Versao >> AEtapa.Percentual >> AEtapa.Incluida;
    AArgumento.endStructure();
    return AArgumento;
}
