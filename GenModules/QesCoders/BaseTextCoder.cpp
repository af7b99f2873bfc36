/*
 * Both directions return the text unchanged and leave lastOk_ as it was.
 */
#include "QesCoders/BaseTextCoder.h"

BaseTextCoder::~BaseTextCoder() = default;

std::string BaseTextCoder::Encode(const std::string& text) { return text; }

std::string BaseTextCoder::Decode(const std::string& text) { return text; }
