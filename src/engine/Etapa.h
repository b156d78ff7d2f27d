#pragma once

#include "inventory/ListaAtualizacoes.h"

#include <QByteArray>
#include <QString>

// A staged publication reaches a share of the workstations first. Each workstation draws a number
// from 0 to 9999 out of an identity of its own and the builds the list stages, and takes a
// staged build when the number falls below its share (5 % takes 0 to 499). The same builds give
// the same draw at every check, so that widening a stage from 5 % to 50 % keeps the workstations
// that already took them and adds others; a new build draws again, so that the same workstations
// are not always first.

// The file of the work folder that keeps the workstation's identity.
inline const QString NomeIdentidadeEstacao = QStringLiteral("estacao.id");

// The workstation's identity: 16 random bytes, made the first time a stage is drawn and kept in
// the work folder as 32 hexadecimal digits. It names nothing of the machine (no host name, no
// hardware id), so the draw tells the vendor nothing about who is in a stage. A file that does
// not hold one is made again. Raises EQVError when it cannot be written.
QByteArray IdentidadeEstacao(const QString &APastaTrabalho);

// What a stage is drawn for: the name and SHA-256 of each build the list gives a share below
// 100 %, in the order of its entries.
QByteArray ChaveDasEtapas(const TListaAtualizacoes &ALista);

// The workstation's number, 0 to 9999, for AChave.
int SorteioEtapa(const QByteArray &AIdentidade, const QByteArray &AChave);

// Whether a workstation that drew ASorteio takes a build staged at AEtapa percent.
constexpr bool NaEtapa(int ASorteio, int AEtapa) {
    return ASorteio < AEtapa * 100;
}
