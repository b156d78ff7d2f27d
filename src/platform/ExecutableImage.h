#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// The VS_VERSIONINFO block carried by an executable file, the counterpart of GetFileVersionInfo:
// of a PE file (PE32 or PE32+) the resource of type 16 (its first name and first language), of an
// ELF file (32 or 64 bits) the section ".qvversion". The file is untrusted input: a truncated,
// looping or lying file gives an empty block, and nothing larger than the file is allocated.
QByteArray GetFileVersionInfo(const QString &AFileName);
QByteArray ReadVersionInfoBlock(QIODevice &AImage);

// What an ELF executable is built for: its class, byte order and machine, or empty when the file
// is not an ELF executable (a PE file, a text, a relocatable object). Two files that give the
// same non-empty answer run on the same platform and processor.
QByteArray ElfTarget(const QString &AFileName);
// The same answer from the first bytes of a file: ElfTargetHeaderSize of them are enough, fewer
// give an empty answer.
constexpr qsizetype ElfTargetHeaderSize = 20;
QByteArray ElfTargetOfHeader(const QByteArray &AHeader);
