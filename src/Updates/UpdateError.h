#pragma once

#include "Updates/SignatureStatus.h"

#include <QString>

// A failure of the updater's own work. The kind decides; the message is what the user reads
// (its description).
class UpdateError {
public:
    enum class Kind {
        incompleteInfo,      // the announcement lacks or spoils its address or digest
        transfer,            // the archive transfer broke off
        httpStatus,          // the archive's server answered another status than 200
        fileSystem,          // a folder or file could not be made, moved or read
        hashMismatch,        // the archive is not the announced one
        sizeMismatch,        // the archive is longer than announced
        diskFull,            // no room on the disk for the archive or what it unpacks to
        extractFailed,       // the archive did not unpack safely
        badBundleInfo,       // identifier or build of the bundle is wrong
        unreadableSignature, // the bundle has no program to check
        noTrustedKey,        // the running build holds no valid signing key
        badSignature,        // the signed manifest does not match the bundle
        notInstallable,      // this program does not run from a Yendar bundle it may replace
    };

    static UpdateError incompleteInfo();
    static UpdateError transfer(const QString& description);
    static UpdateError httpStatus(int status);
    static UpdateError fileSystem(const QString& description);
    // A failed call on `path` with errno `error`: diskFull for a full disk or quota, else
    // fileSystem with the path and the system's text.
    static UpdateError fileSystem(const QString& path, int error);
    static UpdateError hashMismatch();
    static UpdateError sizeMismatch();
    static UpdateError diskFull();
    static UpdateError extractFailed();
    static UpdateError badBundleInfo();
    static UpdateError unreadableSignature();
    static UpdateError noTrustedKey();
    static UpdateError badSignature(SignatureStatus status);
    static UpdateError notInstallable();

    Kind kind() const { return kind_; }
    QString message() const { return message_; }
    QString errorDescription() const { return message_; }
    // For badSignature.
    SignatureStatus signatureStatus() const { return status_; }

    bool operator==(const UpdateError&) const = default;

private:
    UpdateError(Kind kind, QString message, SignatureStatus status = SignatureStatus::valid)
        : kind_(kind), message_(std::move(message)), status_(status)
    {
    }

    Kind kind_;
    QString message_;
    SignatureStatus status_;
};
