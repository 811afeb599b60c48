// The readable form of a setup image that the text and JSON forms write and
// read: settings by name, key caps, key codes by location and level, and
// raw bytes for whatever the named form cannot express. An image turned into
// a model and back is byte-identical.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/setup_image.h"

namespace tool {

struct SetupModel {
  // `where` says which line (or JSON element) a statement came from.
  struct Setting {  // 645, 651..657 with their usual length and type
    int record;
    int value;
    std::string where;
  };
  struct List {  // 646..650 with L = c + 2
    int record;
    int type;
    std::vector<uint8_t> codes;  // as stored: a leading 255 makes a hex code list
    std::string where;
  };
  struct Cap {  // a dual or quad key cap, members in their stored order
    std::vector<uint8_t> members;
    std::string where;
  };
  struct Key {  // the codes of a location's key cap at one level
    int level;
    int location;
    std::vector<uint8_t> codes;
    std::string where;
  };
  struct Raw {  // a record as its data bytes
    int record;
    std::vector<uint8_t> data;
    std::string where;
  };

  std::vector<Setting> settings;
  std::vector<List> lists;
  std::vector<Cap> caps;
  std::vector<Key> keys;  // by level, then location
  std::vector<Raw> raws;
  std::vector<uint8_t> trailing;
  std::string trailing_where;
  uint8_t country = 0;  // for the legends shown beside the codes
};

SetupModel model_of(const SetupImage& img, const std::vector<uint8_t>& trailing);

// Builds the image a model describes. Records not named are the reset key
// records; 644..657 must all be given. False with one message per problem,
// each "WHERE: text" (or "text" for what no statement names).
bool image_of(const SetupModel& model, SetupImage& img, std::vector<uint8_t>& trailing,
              std::vector<std::string>& errors);

}  // namespace tool
