#include "trackdoc/cd_track_list.h"

#include "trackdoc/cd_ripping.h"

namespace cx {

std::vector<std::string> listCdDrives() { return listCdromDrives(); }

CdTrackListing listCdTracks(const std::string& device) {
    CdTrackListing listing;
    CdromDevice drive;
    switch (drive.open(device, listing.error)) {
        case CdromOpenResult::Opened:
            break;
        case CdromOpenResult::NoMedium:
            listing.noMedium = true;
            return listing;
        case CdromOpenResult::Failed:
            return listing;
    }
    CdromToc toc;
    if (!drive.readToc(toc, listing.error)) return listing;
    // The ripper reads the k-th entry of the table of contents for track
    // number k, so the choices are numbered the same way.
    const std::vector<CdTrackExtent> extents = trackExtents(toc);
    for (std::size_t k = 0; k < extents.size(); ++k) {
        CdTrackChoice choice;
        choice.trackNumber = static_cast<int>(k) + 1;
        choice.sectorCount = extents[k].sectorCount;
        choice.seconds = choice.sectorCount / kCdSectorsPerSecond;
        choice.cdaPath = makeCdTrackPath(device, choice.trackNumber);
        listing.tracks.push_back(std::move(choice));
    }
    return listing;
}

}  // namespace cx
