#pragma once

#include <QString>

class QIODevice;
class TOutputFile;
struct ZSTD_DCtx_s;

// The decoding of zstd frames shared by the module's patches and its compressed copies: one
// frame streamed in blocks from a device into an output file, never writing a byte past the
// module's size, so that a small frame that asks for gigabytes never fills the disk.

// The largest window a frame may ask for, as a power of two: 2^27 bytes (128 MiB) is what the
// publishing tool's "--long=27" gives, and it bounds the memory the updater spends on a frame.
constexpr int JanelaZstdLogMaximo = 27;

// Why a frame could not be decoded; each caller says it in its own words.
enum class TFalhaQuadro {
    Nenhuma,
    // The input could not be read (Detalhe: the device's error).
    Leitura,
    // The input ends before the frame does.
    Truncado,
    // Bytes follow the end of the frame.
    DadosAposQuadro,
    // The frame asks for a window above 2^JanelaZstdLogMaximo.
    JanelaGrande,
    // The frame's checksum does not match what it gave.
    SomaVerificacao,
    Memoria,
    // Anything else the decoder refused (Detalhe: its name of the error).
    Corrompido,
    // The output would pass the limit.
    Excesso,
};

struct TDecodificacao {
    TFalhaQuadro Falha = TFalhaQuadro::Nenhuma;
    QString Detalhe;

    bool Falhou() const { return Falha != TFalhaQuadro::Nenhuma; }
};

// Streams one zstd frame from AEntrada, from where it stands, through AContexto (set up by the
// caller: window, prefix) into ASaida, at most ALimite bytes in all; a frame whose output would
// pass the limit stops there, with nothing of the block that passes it written. The frame's
// checksum is checked when it carries one. ASaida is neither finished nor discarded here; a write
// that fails raises EFileError.
TDecodificacao DecodificaQuadro(ZSTD_DCtx_s *AContexto, QIODevice &AEntrada, TOutputFile &ASaida,
                                qint64 ALimite);

// Decompresses a module's compressed copy, one zstd frame read from ACopia, into ASaida, at most
// ATamanhoModulo bytes (the module's size from the list) and with a window of at most
// 2^JanelaZstdLogMaximo bytes. Why it could not, as the end of a sentence about the copy; empty
// when the frame was decoded whole. The caller finishes or discards ASaida and compares the result
// with the module's size and digests: a frame without checksum may decode into other bytes.
QString DescompactaModulo(QIODevice &ACopia, TOutputFile &ASaida, qint64 ATamanhoModulo);
