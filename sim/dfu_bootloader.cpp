/*
 * Plays the device side of a Secure DFU transfer as a state machine over two objects, the init
 * command and the image. Requests come in through the SLIP decoder or already unframed, meet in
 * one dispatcher or in the write handler, and are answered through a common responder. The order
 * is fixed: create, fill and execute the command object, then do the same for data objects until
 * the image is whole and its hash matches. What was received outlives a session, so a host selects
 * an object, reads its offset and CRC, and carries on. Faults from the settings are woven into
 * these same steps.
 */
#include "sim/dfu_bootloader.h"

#include <QCryptographicHash>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <zlib.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace wd::sim {

using dfu::SlipEncode;

namespace {
// Copies the value's memory as it lies, which is the wire's little-endian order on a little-endian
// host: 4096 becomes 00 10 00 00.
QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Does no bounds check: the caller must make sure that four bytes follow the offset, as Create
// does by asking for 6 bytes before it reads at 2.
uint32_t GetLe32(const QByteArray &b, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// zlib's CRC-32 over the whole buffer. An empty buffer gives 0, so a select with nothing received
// reports offset 0 and CRC 0.
uint32_t Crc(const QByteArray &b)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
}

// The init packet's signature: ECDSA P-256 over the SHA-256 of the encoded
// InitCommand, r and s of 32 bytes each, both stored with their bytes reversed.
bool VerifySignature(const QByteArray &pem, const QByteArray &message, const QByteArray &signature)
{
    if (signature.size() != 64)
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                           EVP_PKEY_free);
    // A key that cannot be parsed counts as a failed verification, so a bad PEM refuses the init
    // command instead of skipping the check.
    if (!key)
        return false;
    // BN_bin2bn reads the most significant byte first, so each half is turned around on its own;
    // reversing the 64 bytes as one block would also swap r and s.
    QByteArray r = signature.left(32), s = signature.mid(32);
    std::reverse(r.begin(), r.end());
    std::reverse(s.begin(), s.end());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM *br = BN_bin2bn(reinterpret_cast<const unsigned char *>(r.constData()), 32, nullptr);
    BIGNUM *bs = BN_bin2bn(reinterpret_cast<const unsigned char *>(s.constData()), 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of both numbers only when it succeeds. On every path into
    // this branch they still belong to this function and are freed here; BN_free accepts null.
    if (!sig || !br || !bs || ECDSA_SIG_set0(sig.get(), br, bs) != 1) {
        BN_free(br);
        BN_free(bs);
        return false;
    }
    // EVP_DigestVerify expects the signature DER-encoded, not as raw r and s. With a null pointer
    // passed in, i2d_ECDSA_SIG allocates the buffer itself, hence the OPENSSL_free in the holder.
    unsigned char *der = nullptr;
    const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0)
        return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char *)> derHolder(der, [](unsigned char *p) { OPENSSL_free(p); });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Anything but 1 is a refusal: the call returns 0 for a mismatch and may return a negative
    // value for an error.
    return EVP_DigestVerify(ctx.get(), der, size_t(derLength), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}
} // namespace

// The decoder's limit counts decoded bytes and is at least 16, however small the configured MTU
// is.
DfuBootloader::DfuBootloader(const DfuSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_Decoder(std::max(settings.mtu, 16))
{}

void DfuBootloader::Note(const QString &text)
{
    if (m_fnNote)
        m_fnNote(text);
}

// Clears only what belongs to the connection: framing, notification count, session byte count and
// the unplugged flag. Command, image, committed offset and open object stay for resuming. Until
// this is called after an unplug, incoming bytes are ignored. The session count feeds UnplugArmed,
// which limits the unplug faults to the first session when unplugOnce is set.
void DfuBootloader::BeginSession()
{
    m_Decoder.Reset();
    m_nPrn = 0;
    m_nWritesSinceNotify = 0;
    m_nSessionBytes = 0;
    m_bUnplugged = false;
    ++m_nSessions;
    RestartIdle();
}

// Creates the single-shot timer on first use and starts it over on each call, so it fires only
// after idleMs without traffic. With idleMs at 0 or below there is no timer at all.
void DfuBootloader::RestartIdle()
{
    if (m_settings.idleMs <= 0)
        return;
    if (!m_pIdle) {
        m_pIdle = new QTimer(this);
        m_pIdle->setSingleShot(true);
        connect(m_pIdle, &QTimer::timeout, this, [this] {
            if (m_bUnplugged)
                return;
            if (m_bAppGone) {
                // Nothing to start: the bootloader keeps waiting.
                Note(QStringLiteral("dfu idle for %1 ms: no application, staying in the bootloader")
                         .arg(m_settings.idleMs));
                return;
            }
            // Left idle, the bootloader starts the firmware it still has; what
            // it received stays for the next session.
            Unplug(QStringLiteral("dfu idle for %1 ms (%2 kept)").arg(m_settings.idleMs).arg(m_Image.size()));
        });
    }
    m_pIdle->start(m_settings.idleMs);
}

// Serial entry. One call may complete several requests or none, since the decoder keeps a partial
// packet between calls.
void DfuBootloader::ReceiveBytes(const uint8_t *bytes, size_t count)
{
    if (m_bUnplugged)
        return;
    RestartIdle();
    // The unplugged flag is tested again for each packet because an earlier one in the same chunk
    // may have triggered an unplug. The size limit allows for every byte being escaped into two
    // plus the end byte: an MTU of 2051 gives (2051 - 1) / 2 = 1025 decoded bytes.
    m_Decoder.Feed(bytes, count, [this](const QByteArray &req) {
        if (m_bUnplugged)
            return;
        // The receive buffer holds what an MTU-sized packet decodes to.
        if (req.size() > (m_settings.mtu - 1) / 2) {
            Note(QStringLiteral("dfu request of %1 bytes refused: longer than the MTU allows").arg(req.size()));
            if (!req.isEmpty())
                Respond(uint8_t(req[0]), kResInsufficientResources);
            return;
        }
        OnRequest(req);
    });
}

// Takes one whole request, opcode first; neither the SLIP decoder nor the MTU check of
// ReceiveBytes applies here.
void DfuBootloader::ReceiveRequest(const QByteArray &request)
{
    if (m_bUnplugged)
        return;
    RestartIdle(); // over Bluetooth as over USB, any traffic keeps it waiting
    OnRequest(request);
}

void DfuBootloader::ReceivePacket(const QByteArray &data)
{
    if (m_bUnplugged)
        return;
    RestartIdle();
    // Write drops the first byte as the opcode, so one is put in front of the bare image bytes;
    // without it the first image byte would be lost.
    Write(QByteArray(1, char(0x08)) + data);
}

void DfuBootloader::RefuseWrite(const QString &why)
{
    if (m_bUnplugged)
        return;
    Note(why);
    Respond(0x08, kResInvalidParameter);
}

// The flag is set before any callback runs, so whatever the callbacks feed back in is ignored
// until BeginSession.
void DfuBootloader::Unplug(const QString &why)
{
    m_bUnplugged = true;
    if (m_pIdle)
        m_pIdle->stop();
    Note(why);
    // Strikes only when the kept image reaches that offset; otherwise the fault stays armed for a
    // later unplug. Once it has struck, -1 disarms it.
    if (m_settings.corruptKeptAt >= 0 && m_settings.corruptKeptAt < m_Image.size()) {
        // Power lost while the flash was written: one kept byte goes bad.
        m_Image[qsizetype(m_settings.corruptKeptAt)] = char(m_Image[qsizetype(m_settings.corruptKeptAt)] ^ 0x5A);
        Note(QStringLiteral("dfu kept image byte %1 corrupted").arg(m_settings.corruptKeptAt));
        m_settings.corruptKeptAt = -1;
    }
    if (m_fnUnplug)
        m_fnUnplug();
}

// For data the end is absolute within the image: an object of 4096 bytes starting at 4096 with
// 5000 bytes received has 8192 - 5000 = 3192 left. The comparisons come before the subtractions
// because an unsigned difference would wrap.
uint32_t DfuBootloader::ObjectRoom() const
{
    if (m_nCurrentType == 1)
        return m_nCommandSize > uint32_t(m_Command.size()) ? m_nCommandSize - uint32_t(m_Command.size()) : 0;
    if (m_nCurrentType == 2 && m_bObjectOpen) {
        const uint32_t end = m_nObjectStart + m_nObjectSize;
        return end > uint32_t(m_Image.size()) ? end - uint32_t(m_Image.size()) : 0;
    }
    return 0;
}

// Builds 0x60, the opcode answered, the result and any extra bytes, then frames them unless the
// transport is unframed. A successful ping with id 5 leaves as 60 09 01 05 before framing.
void DfuBootloader::Respond(uint8_t op, uint8_t result, const QByteArray &extra)
{
    if (m_settings.silent)
        return;
    QByteArray r;
    r.append(char(0x60)).append(char(op)).append(char(result)).append(extra);
    const QByteArray bytes = m_bUnframed ? r : SlipEncode(r);
    if (m_settings.slowMs > 0) {
        // The bytes are captured by value because the request is long finished when the timer
        // fires. A response that comes due while the port is unplugged is dropped.
        QTimer::singleShot(m_settings.slowMs, this, [this, bytes] {
            if (!m_bUnplugged && m_fnSend)
                m_fnSend(bytes);
        });
        return;
    }
    if (m_fnSend)
        m_fnSend(bytes);
}

// Refuses with the generic extended-error result followed by the specific code, so a wrong
// hardware version on execute reads 60 04 0B 06.
void DfuBootloader::Fail(uint8_t op, uint8_t ext)
{
    Note(QStringLiteral("dfu op 0x%1 refused: extended error 0x%2")
             .arg(op, 2, 16, QLatin1Char('0'))
             .arg(ext, 2, 16, QLatin1Char('0')));
    Respond(op, kResExtError, QByteArray(1, char(ext)));
}

// Dispatches on the first byte. Each case checks its own length before reading parameters, and an
// empty request gets no answer.
void DfuBootloader::OnRequest(const QByteArray &req)
{
    if (req.isEmpty())
        return;
    const uint8_t op = uint8_t(req[0]);
    switch (op) {
    case 0x09: // ping
        // Echoes the byte after the opcode; a ping without one is answered with no extra byte.
        Respond(op, kResOk, req.mid(1, 1));
        break;
    case 0x02: // receipt notification
        if (req.size() < 3) {
            Respond(op, kResInvalidParameter);
            break;
        }
        // Little-endian count of writes between receipt notifications; 0 turns them off. The
        // running count starts over so that the new interval is measured from here.
        m_nPrn = uint16_t(uint8_t(req[1]) | (uint8_t(req[2]) << 8));
        m_nWritesSinceNotify = 0;
        Respond(op, kResOk);
        break;
    case 0x07: { // MTU
        QByteArray mtu(2, '\0');
        // Low byte first: 2051 is 0x0803 and goes out as 03 08.
        mtu[0] = char(m_settings.mtu & 0xFF);
        mtu[1] = char(m_settings.mtu >> 8);
        Respond(op, kResOk, mtu);
        break;
    }
    case 0x06: { // select
        if (req.size() < 2) {
            Respond(op, kResInvalidParameter);
            break;
        }
        // Select also decides which object later CRC, write and execute requests refer to. An
        // unknown type leaves the earlier choice in place.
        const uint8_t type = uint8_t(req[1]);
        if (type == 1) {
            m_nCurrentType = 1;
            // Twelve bytes: largest object size, bytes received, and CRC over those bytes. A host
            // compares the last two with its own file to decide whether it can resume.
            Respond(op, kResOk, Le32(m_settings.maxCommand) + Le32(uint32_t(m_Command.size())) + Le32(Crc(m_Command)));
        } else if (type == 2) {
            m_nCurrentType = 2;
            // Offset and CRC cover the whole image from byte 0, including bytes of an object not
            // yet executed, not just the current object.
            Respond(op, kResOk, Le32(m_settings.maxData) + Le32(uint32_t(m_Image.size())) + Le32(Crc(m_Image)));
        } else {
            Respond(op, kResUnsupportedType);
        }
        break;
    }
    case 0x01: Create(req); break;
    case 0x08: Write(req); break;
    case 0x03: { // CRC
        if (m_nCurrentType == 1) {
            Respond(op, kResOk, Le32(uint32_t(m_Command.size())) + Le32(Crc(m_Command)));
        } else {
            // The CRC runs over the image from its start, not over the current object. The
            // wrongCrc fault alters this answer only; select and receipt notifications still
            // report the real value.
            uint32_t crc = Crc(m_Image);
            if (m_settings.wrongCrc)
                crc ^= 0xA5A5A5A5u;
            Respond(op, kResOk, Le32(uint32_t(m_Image.size())) + Le32(crc));
        }
        break;
    }
    case 0x04: Execute(); break;
    default:
        Note(QStringLiteral("dfu op 0x%1 not supported").arg(op, 2, 16, QLatin1Char('0')));
        Respond(op, kResOpNotSupported);
        break;
    }
}

// The request is opcode, type and a four-byte size, hence the minimum of 6. All checks come before
// any state changes, so a refused create leaves the objects as they were.
void DfuBootloader::Create(const QByteArray &req)
{
    if (req.size() < 6) {
        Respond(0x01, kResInvalidParameter);
        return;
    }
    const uint8_t type = uint8_t(req[1]);
    const uint32_t size = GetLe32(req, 2);
    if (type == 1) {
        if (size == 0 || size > m_settings.maxCommand) {
            Respond(0x01, kResInsufficientResources);
            return;
        }
        // A new init command: what was received under the old one is void.
        m_nCurrentType = 1;
        m_Command.clear();
        m_nCommandSize = size;
        m_ValidCommand.clear();
        m_Init.reset();
        m_Image.clear();
        m_nCommitted = 0;
        m_bObjectOpen = false;
        Respond(0x01, kResOk);
        return;
    }
    if (type != 2) {
        Respond(0x01, kResUnsupportedType);
        return;
    }
    // Data needs an accepted init command, because the image size used below and the hash checked
    // at the end come from it.
    if (!m_Init) {
        Respond(0x01, kResNotPermitted);
        return;
    }
    if (size == 0 || size > m_settings.maxData) {
        Respond(0x01, kResInsufficientResources);
        return;
    }
    // With an image of 10000 bytes and 8192 committed, another 4096 would end at 12288 and is
    // refused; the last object may have at most 1808.
    if (m_nCommitted + size > m_Init->appSize) {
        Note(QStringLiteral("dfu data object of %1 bytes at %2 passes the image size %3")
                 .arg(size)
                 .arg(m_nCommitted)
                 .arg(m_Init->appSize));
        Respond(0x01, kResInvalidParameter);
        return;
    }
    // The object starts where the last executed one ended; bytes of an
    // object never executed are dropped.
    m_nCurrentType = 2;
    // If 5000 bytes arrived but only 4096 were executed, the image falls back to 4096 and the host
    // sends the object again from there.
    m_Image.truncate(m_nCommitted);
    m_nObjectStart = m_nCommitted;
    m_nObjectSize = size;
    m_bObjectOpen = true;
    m_CreatedData.append(size);
    Respond(0x01, kResOk);
}

// Appends to the current object. A successful write gets no response of its own; the host learns
// of progress from receipt notifications or by asking for the CRC.
void DfuBootloader::Write(const QByteArray &req)
{
    const QByteArray data = req.mid(1);
    // Recorded before the checks, so refused writes are in the list too.
    m_WriteSizes.append(int(data.size()));
    if (m_nCurrentType == 1) {
        if (m_nCommandSize == 0) {
            Note(QStringLiteral("dfu command write with no object refused"));
            Respond(0x08, kResNotPermitted);
            return;
        }
        // A write that does not fit is refused whole; no part of it is stored.
        if (uint32_t(m_Command.size() + data.size()) > m_nCommandSize) {
            Note(QStringLiteral("dfu command write past the object refused"));
            Respond(0x08, kResInvalidObject);
            return;
        }
        m_Command.append(data);
        // Returns before the notification count, so the host gets no receipt for the write that
        // filled the object.
        if (m_settings.unplugInInit && uint32_t(m_Command.size()) == m_nCommandSize && UnplugArmed()) {
            Unplug(QStringLiteral("dfu unplugged with the init packet received, before its execute"));
            return;
        }
    } else {
        if (!m_bObjectOpen) {
            Note(QStringLiteral("dfu data write with no object refused"));
            Respond(0x08, kResNotPermitted);
            return;
        }
        if (uint32_t(m_Image.size() + data.size()) > m_nObjectStart + m_nObjectSize) {
            Note(QStringLiteral("dfu data write past the object refused"));
            Respond(0x08, kResInvalidObject);
            return;
        }
        // The old size is the offset of this write's first byte, which tells whether the byte to
        // corrupt lies in this write: offset 300 is hit by 244 bytes written at 244, not by those
        // written at 0.
        const qint64 start = m_Image.size();
        m_Image.append(data);
        m_nSessionBytes += data.size();
        if (m_settings.corruptAt >= start && m_settings.corruptAt < m_Image.size()) {
            // A bit flipped on the way: the object's CRC no longer matches the host's.
            m_Image[qsizetype(m_settings.corruptAt)] = char(m_Image[qsizetype(m_settings.corruptAt)] ^ 0x10);
            Note(QStringLiteral("dfu image byte %1 received corrupted").arg(m_settings.corruptAt));
            // Disarmed once the count is used up. With corruptTimes at 2, the first transfer and
            // one repeat of that byte are damaged and the third arrives intact.
            if (--m_settings.corruptTimes <= 0)
                m_settings.corruptAt = -1;
        }
    }
    // Refused writes have returned by now and are not counted. With an interval of 3, the third,
    // sixth and ninth accepted writes each send a notification in the form of a CRC response.
    if (m_nPrn > 0 && ++m_nWritesSinceNotify >= m_nPrn) {
        m_nWritesSinceNotify = 0;
        const QByteArray &obj = m_nCurrentType == 1 ? m_Command : m_Image;
        Respond(0x03, kResOk, Le32(uint32_t(obj.size())) + Le32(Crc(obj)));
    }
    // Counts bytes received in this session, resent ones included, so after a resume the count
    // starts at 0 whatever the image offset is.
    if (m_settings.unplugAt >= 0 && m_nSessionBytes >= m_settings.unplugAt && UnplugArmed())
        Unplug(QStringLiteral("dfu unplugged after %1 image bytes (%2 kept)").arg(m_nSessionBytes).arg(m_Image.size()));
    // Tested after the unplug so that only one of the two is reported for a write. The flag is not
    // cleared by BeginSession, so the link drops once in this object's lifetime.
    if (m_settings.linkDropAt >= 0 && m_nSessionBytes >= m_settings.linkDropAt && !m_bLinkDropped && !m_bUnplugged) {
        m_bLinkDropped = true;
        Note(QStringLiteral("dfu link dropped after %1 image bytes (%2 kept)").arg(m_nSessionBytes).arg(m_Image.size()));
        if (m_fnLinkLost)
            m_fnLinkLost();
    }
}

// The order of the tests decides which error a host sees when several fields are wrong. The
// extended code is written only on refusal.
uint8_t DfuBootloader::CheckInitCommand(const dfu::InitCommand &c, uint8_t *ext) const
{
    if (c.type != 0) {
        *ext = kExtInitCommandInvalid;
        return kResExtError;
    }
    if (c.hwVersion != m_settings.hwVersion) {
        *ext = kExtHwVersion;
        return kResExtError;
    }
    // Execute compares the hash with a SHA-256 digest, so any length but 32 could never match.
    if (c.hashType != 3 || c.hash.size() != 32) {
        *ext = kExtWrongHashType;
        return kResExtError;
    }
    // A size of 0 has to be refused here, since Create would then turn down every data object and
    // the update could never finish.
    if (c.appSize == 0 || c.appSize > m_settings.flashSize) {
        *ext = kExtInsufficientSpace;
        return kResExtError;
    }
    return kResOk;
}

// Executing a command object validates it and opens the way for data; executing a data object
// commits its bytes and, at full size, checks and activates the image.
void DfuBootloader::Execute()
{
    if (m_nCurrentType == 1) {
        if (m_nCommandSize == 0 || uint32_t(m_Command.size()) != m_nCommandSize) {
            Respond(0x04, kResNotPermitted);
            return;
        }
        // A resuming host may find its init packet already here and execute it again without a
        // create. Since Create clears the accepted copy, a match means that this same object was
        // accepted before.
        if (!m_ValidCommand.isEmpty() && m_ValidCommand == m_Command) {
            Respond(0x04, kResOk); // already accepted: the image received so far stays
            return;
        }
        const auto init = dfu::ParseInitPacket(m_Command);
        if (!init) {
            Fail(0x04, kExtWrongCommandFormat);
            return;
        }
        uint8_t ext = 0;
        if (CheckInitCommand(*init, &ext) != kResOk) {
            Fail(0x04, ext);
            return;
        }
        // Without a configured key, signed and unsigned packets are both accepted; with one, an
        // unsigned packet is refused.
        const bool checkSignature = !m_settings.publicKeyPem.isEmpty();
        if (checkSignature) {
            if (!init->isSigned) {
                Fail(0x04, kExtSignatureMissing);
                return;
            }
            if (init->signatureType != 0) { // ECDSA_P256_SHA256
                Fail(0x04, kExtWrongSignatureType);
                return;
            }
            if (!VerifySignature(m_settings.publicKeyPem, init->signedBytes, init->signature)) {
                Note(QStringLiteral("dfu init command signature does not verify with the public key"));
                Fail(0x04, kExtVerificationFailed);
                return;
            }
        }
        // Set only after every check has passed: these two are what Create and a repeated execute
        // rely on.
        m_Init = init;
        m_ValidCommand = m_Command;
        Note(QStringLiteral("dfu init command accepted: application version %1, %2 bytes%3")
                 .arg(init->fwVersion)
                 .arg(init->appSize)
                 .arg(checkSignature    ? QStringLiteral(", signature verified")
                      : init->isSigned ? QStringLiteral(", signature not checked")
                                       : QString()));
        Respond(0x04, kResOk);
        return;
    }
    if (m_nCurrentType != 2 || !m_Init) {
        Respond(0x04, kResNotPermitted);
        return;
    }
    // An object of 4096 bytes starting at 4096 can be executed only when the image holds exactly
    // 8192.
    if (m_bObjectOpen && uint32_t(m_Image.size()) != m_nObjectStart + m_nObjectSize) {
        Respond(0x04, kResNotPermitted); // the object is not full yet
        return;
    }
    if (!m_bObjectOpen && m_nCommitted == 0) {
        Note(QStringLiteral("dfu execute with no data object refused"));
        Respond(0x04, kResNotPermitted);
        return;
    }
    // (Without an open object the last executed one is executed again: a
    // host resuming at an object boundary does that.)
    m_bObjectOpen = false;
    // Without an open object nothing can have been appended since the last execute, so a repeated
    // execute leaves this value unchanged.
    m_nCommitted = uint32_t(m_Image.size());
    // The first executed object marks the old application as lost; bytes that were received but
    // not executed do not.
    if (m_settings.singleBank && !m_bAppGone && m_nCommitted > 0) {
        m_bAppGone = true;
        Note(QStringLiteral("dfu single bank: the old application is overwritten"));
    }
    if (m_nCommitted < m_Init->appSize) {
        Respond(0x04, kResOk);
        return;
    }
    QByteArray sha = QCryptographicHash::hash(m_Image, QCryptographicHash::Sha256);
    // The init packet carries the digest with its bytes reversed, so it is turned around before
    // the comparison.
    QByteArray stored = m_Init->hash;
    std::reverse(stored.begin(), stored.end());
    if (sha != stored) {
        // The whole image is here but is not the one the init command names.
        m_Image.clear();
        // The accepted init command stays, so the host can send the image again from offset 0 with
        // data objects alone.
        m_nCommitted = 0;
        Fail(0x04, kExtHashFailed);
        return;
    }
    Respond(0x04, kResOk);
    // Copied out because m_Init is reset before the note's version is needed again by the
    // activation callback.
    const uint32_t version = m_Init->fwVersion;
    Note(QStringLiteral("dfu image complete: version %1 sha256 %2").arg(version).arg(QString::fromLatin1(sha.toHex())));
    // Done: the next update starts from nothing.
    m_bAppGone = false;
    m_Command.clear();
    m_nCommandSize = 0;
    m_ValidCommand.clear();
    m_Init.reset();
    m_Image.clear();
    m_nCommitted = 0;
    if (m_pIdle)
        m_pIdle->stop(); // the session is over: the band runs its new image
    // Called last, when all state is already cleared, so the callback may begin a new session or
    // update.
    if (m_fnActivated)
        m_fnActivated(version, sha);
}

} // namespace wd::sim
