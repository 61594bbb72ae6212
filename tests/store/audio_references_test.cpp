// The audio files stored transcripts name, as the file server reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/audio_references.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProjectRootTest;
using AudioReferencesTest = ProjectRootTest;

TEST_F(AudioReferencesTest, EveryColumnThatNamesAudioCounts) {
    EXPECT_TRUE(referenced_audio_paths().empty());  // makes the tables
    insert_transcript("t1");
    insert_transcript("t2");
    insert_transcript("t3");
    // t1 fills the four columns of the transcript table. t2 holds empty strings and text that is
    // not JSON, which must add nothing and must not stop the other rows from being read. The
    // second chunk has a NULL sourceFile.
    sql_script(R"(
        UPDATE simple_transcripts SET file_url = '/rec/mix.mp3', source_file_path = 'file:///rec/REC.TRM',
          channel_files = '{"allMixPath":"/rec/all.wav","channelPaths":["/rec/ch0.mp3",null,"/rec/ch2.mp3"],"n":4}',
          channel_config = '[{"index":0,"path":"/rec/cfg0.mp3","enabled":true}]'
          WHERE id = 't1';
        UPDATE simple_transcripts SET file_url = '', channel_files = 'not json', channel_config = '' WHERE id = 't2';
        INSERT INTO audio_chunks (id, transcriptId, channelIndex, chunkIndex, filePath, globalStartSec, globalEndSec,
          durationSec, sourceFile) VALUES ('c1', 't3', -1, 0, '/chunks/chunk_000.mp3', 0, 600, 600, '/rec/long.mp3'),
          ('c2', 't3', -1, 1, '/chunks/chunk_001.mp3', 600, 1200, 600, NULL);
    )");
    auto paths = referenced_audio_paths();
    // Sorted so that the test does not depend on the order in which tables and columns are read.
    std::sort(paths.begin(), paths.end());
    // Nine paths: two from the plain columns, three from channel_files (its null entry and the
    // number are skipped), one from channel_config, two chunk files and one sourceFile. The file
    // URL stays as stored, undecoded.
    EXPECT_EQ(paths, (std::vector<std::string>{"/chunks/chunk_000.mp3", "/chunks/chunk_001.mp3", "/rec/all.wav",
                                               "/rec/cfg0.mp3", "/rec/ch0.mp3", "/rec/ch2.mp3", "/rec/long.mp3",
                                               "/rec/mix.mp3", "file:///rec/REC.TRM"}));
}

}  // namespace
}  // namespace qeb::store
