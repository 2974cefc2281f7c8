// The French causes shown in place of the system's English texts when a file cannot be read or
// written.

#include "platform/files/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::errno_text;
using platform::FileAccess;

TEST(ErrnoText, NamesTheCommonCausesInFrench) {
    struct Case {
        int error;
        const char* read;
        const char* write;
    };
    const Case cases[] = {
        {ENOSPC, "disque plein", "disque plein"},
        {EDQUOT, "disque plein", "disque plein"},
        {EFBIG, "disque plein", "disque plein"},
        {EACCES, "accès refusé", "accès refusé"},
        {EPERM, "accès refusé", "accès refusé"},
        {EROFS, "disque en lecture seule", "disque en lecture seule"},
        // A file being written is made when missing: only its folder can be.
        {ENOENT, "aucun fichier de ce nom", "dossier introuvable"},
        {ENOTDIR, "dossier introuvable", "dossier introuvable"},
        {EISDIR, "c'est un dossier", "c'est un dossier"},
        {EIO, "erreur du disque", "erreur du disque"},
        {EAGAIN, "ressources du système épuisées", "ressources du système épuisées"},
        {EPROTO, "lecture impossible", "écriture impossible"},
        {0, "lecture impossible", "écriture impossible"},
        {-1, "lecture impossible", "écriture impossible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(errno_text(c.error, FileAccess::Read), c.read);
        EXPECT_EQ(errno_text(c.error, FileAccess::Write), c.write);
    }
}

}  // namespace
