// Operations on any object: names, custom pointers and deletion.

#include "KzrContext.h"

kzr_status KzrContext::kzrObjectSetName_impl(void* /*object*/, const char* /*name*/)
{
    return Unimplemented("kzrObjectSetName");
}

kzr_status KzrContext::kzrObjectSetCustomPointer_impl(void* /*object*/, const void* /*custom_pointer*/)
{
    return Unimplemented("kzrObjectSetCustomPointer");
}

kzr_status KzrContext::kzrObjectGetCustomPointer_impl(void* /*object*/, const void** /*out_custom_pointer*/)
{
    return Unimplemented("kzrObjectGetCustomPointer");
}

kzr_status KzrContext::kzrObjectDelete_impl(void* /*object*/)
{
    return Unimplemented("kzrObjectDelete");
}
