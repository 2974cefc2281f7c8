// French words for why the system refused to read or write a file (or to start a thread), from its
// error number, in place of the system's own English text. Any thread except the audio thread (it
// builds a string).
#pragma once

#include <string>

namespace platform {

// What was being done when the error came: a missing entry means a missing file for a read and
// a missing folder for a write (a file being written is made when missing).
enum class FileAccess { Read, Write };

// Return: the cause in a few French words: "disque plein" (ENOSPC, EDQUOT, EFBIG), "accès
// refusé" (EACCES, EPERM), "disque en lecture seule" (EROFS), "aucun fichier de ce nom" or
// "dossier introuvable" (ENOENT, read or write), "dossier introuvable" (ENOTDIR), "c'est un
// dossier" (EISDIR), "ressources du système épuisées" (EAGAIN, as when no thread can be started), …;
// for any other number "lecture impossible" or "écriture impossible".
std::string errno_text(int error, FileAccess access);

}  // namespace platform
