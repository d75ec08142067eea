#line 2 "RandomOld.cl"
// RandomOld: Older random sequences (RandStruct) of the debug program.
