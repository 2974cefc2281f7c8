/*
 * Turns a system error number into a few French words for a failed file read or write. Several
 * numbers share one text, as ENOSPC, EDQUOT and EFBIG all give "disque plein". Only ENOENT and the
 * fallback depend on the direction.
 */
#include "platform/files/errno_text.h"

#include <cerrno>

namespace platform {

std::string errno_text(int error, FileAccess access) {
    const bool reading = access == FileAccess::Read;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "disque plein";
    case EACCES:
    case EPERM: return "accès refusé";
    case EROFS: return "disque en lecture seule";
    case ENOENT: return reading ? "aucun fichier de ce nom" : "dossier introuvable";
    case ENOTDIR: return "dossier introuvable";
    case EISDIR: return "c'est un dossier";
    case ELOOP: return "liens symboliques en boucle";
    case ENAMETOOLONG: return "nom trop long";
    case EIO: return "erreur du disque";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case ENOMEM: return "mémoire insuffisante";
    case EAGAIN: return "ressources du système épuisées";
    case EBUSY:
    case ETXTBSY: return "fichier occupé";
    case ENXIO:
    case ENODEV: return "périphérique absent";
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case ETIMEDOUT: return "disque réseau injoignable";
    // Any number not listed, such as EINVAL, gets the generic text for the direction.
    default: return reading ? "lecture impossible" : "écriture impossible";
    }
}

}  // namespace platform
