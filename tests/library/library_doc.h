// Test helper: pieces of a music-library export written as XML text, to assemble documents
// case by case.
#pragma once

#include <string>
#include <vector>

namespace test_library {

// `body` as the one value of an XML property list with the export's header.
inline std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A library whose "Tracks" holds `tracks` (entries from track()) and, when given, whose
// "Playlists" array holds `playlists` (from playlist()).
inline std::string library_doc(const std::string& tracks, const std::string& playlists = "") {
    std::string body = "<dict><key>Major Version</key><integer>1</integer><key>Tracks</key><dict>" + tracks + "</dict>";
    if (!playlists.empty()) body += "<key>Playlists</key><array>" + playlists + "</array>";
    return plist(body + "</dict>");
}

inline std::string track(const std::string& key, const std::string& fields) {
    return "<key>" + key + "</key><dict>" + fields + "</dict>";
}

inline std::string str(const std::string& k, const std::string& v) { return "<key>" + k + "</key><string>" + v + "</string>"; }
inline std::string num(const std::string& k, const std::string& v) { return "<key>" + k + "</key><integer>" + v + "</integer>"; }
inline std::string flag(const std::string& k, bool v) { return "<key>" + k + "</key>" + (v ? "<true/>" : "<false/>"); }

inline std::string playlist(const std::string& fields, const std::vector<std::string>& ids) {
    std::string items = "<key>Playlist Items</key><array>";
    for (const auto& id : ids) items += "<dict><key>Track ID</key><integer>" + id + "</integer></dict>";
    return "<dict>" + fields + items + "</array></dict>";
}

}  // namespace test_library
