#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <utility>

// The kinds of OpenCL object the program makes and must give back.
enum class OpenCLObjectKind { Context, Queue, Program, Kernel, Buffer, Event, Count };

// How many objects of each kind are held by an OpenCLObject right now. A miner's stop, or a
// start that fails part-way, must bring these back to where they were: a graphics client starts
// again after every disconnect, and each start that leaks runs the device out of memory.
namespace OpenCLObjects {
size_t live(OpenCLObjectKind kind);
size_t live(); // all kinds together
void adopted(OpenCLObjectKind kind);
void released(OpenCLObjectKind kind);
} // namespace OpenCLObjects

template <typename Handle> struct OpenCLObjectTraits;

template <> struct OpenCLObjectTraits<cl_context>
{
    static constexpr OpenCLObjectKind kind = OpenCLObjectKind::Context;
    static cl_int release(cl_context handle) { return clReleaseContext(handle); }
};

template <> struct OpenCLObjectTraits<cl_command_queue>
{
    static constexpr OpenCLObjectKind kind = OpenCLObjectKind::Queue;
    static cl_int release(cl_command_queue handle) { return clReleaseCommandQueue(handle); }
};

template <> struct OpenCLObjectTraits<cl_program>
{
    static constexpr OpenCLObjectKind kind = OpenCLObjectKind::Program;
    static cl_int release(cl_program handle) { return clReleaseProgram(handle); }
};

template <> struct OpenCLObjectTraits<cl_kernel>
{
    static constexpr OpenCLObjectKind kind = OpenCLObjectKind::Kernel;
    static cl_int release(cl_kernel handle) { return clReleaseKernel(handle); }
};

template <> struct OpenCLObjectTraits<cl_mem>
{
    static constexpr OpenCLObjectKind kind = OpenCLObjectKind::Buffer;
    static cl_int release(cl_mem handle) { return clReleaseMemObject(handle); }
};

template <> struct OpenCLObjectTraits<cl_event>
{
    static constexpr OpenCLObjectKind kind = OpenCLObjectKind::Event;
    static cl_int release(cl_event handle) { return clReleaseEvent(handle); }
};

// Owns one reference to an OpenCL object and gives it back when it goes out of scope, is reset
// or is assigned another. Move-only, so a record holding these can live in a vector.
template <typename Handle> class OpenCLObject
{
public:
    using Traits = OpenCLObjectTraits<Handle>;

    OpenCLObject() = default;
    // Takes over the reference a clCreate* call returned; null holds nothing.
    explicit OpenCLObject(Handle handle) { reset(handle); }
    ~OpenCLObject() { reset(); }

    OpenCLObject(const OpenCLObject&) = delete;
    OpenCLObject& operator=(const OpenCLObject&) = delete;
    OpenCLObject(OpenCLObject&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    OpenCLObject& operator=(OpenCLObject&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }

    Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator==(Handle handle) const { return m_handle == handle; }
    bool operator!=(Handle handle) const { return m_handle != handle; }

    // Releases what is held and takes over `handle`.
    void reset(Handle handle = nullptr)
    {
        if (m_handle != nullptr) {
            Traits::release(m_handle);
            OpenCLObjects::released(Traits::kind);
        }
        m_handle = handle;
        if (m_handle != nullptr) {
            OpenCLObjects::adopted(Traits::kind);
        }
    }

private:
    Handle m_handle = nullptr;
};

using OpenCLContext = OpenCLObject<cl_context>;
using OpenCLQueue = OpenCLObject<cl_command_queue>;
using OpenCLProgram = OpenCLObject<cl_program>;
using OpenCLKernel = OpenCLObject<cl_kernel>;
using OpenCLBuffer = OpenCLObject<cl_mem>;
using OpenCLEvent = OpenCLObject<cl_event>;
