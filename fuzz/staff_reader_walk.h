// Walks every staff of an accepted score with the staff readers, the way an
// export does: the indexer over every staff, then each system of each staff
// with a reader that reads ahead, and the texts of each page of staff 0.
// Damaged data ends a walk with CNiffWriterError, which is what it should do.
#pragma once

namespace cx {

struct ScoreModel;

struct ReaderWalkResult {
    bool indexed = false;
    int systemsRead = 0;
    int failures = 0;
};

ReaderWalkResult walkScoreWithReaders(ScoreModel& model);

}  // namespace cx
