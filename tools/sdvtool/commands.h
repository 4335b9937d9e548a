// sdvtool verbs. Each takes the arguments after the verb and returns the exit code.
#pragma once

namespace sdvtool {

int CmdInfo(int argc, char **argv);
int CmdMake(int argc, char **argv);
int CmdDecode(int argc, char **argv);
int CmdPlay(int argc, char **argv);
int CmdMarks(int argc, char **argv);
int CmdConvert(int argc, char **argv);
int CmdCut(int argc, char **argv);
int CmdMerge(int argc, char **argv);
int CmdStripAudio(int argc, char **argv);
int CmdStream(int argc, char **argv);

}  // namespace sdvtool
