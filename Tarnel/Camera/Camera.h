#pragma once

// The engine's camera node: one fixed-layout parameter block and what the
// renderers derive from it (pose within the shutter, view and projection
// matrices, projection of points, change test, pixel footprint).
#include "Base/Allocator.h"
#include "Camera/CameraBlock.h"
#include "Math/Matrix4x4.h"
#include "Notify/Observable.h"

namespace Tarnel
{
class Camera : public Observable
{
public:
    TN_DECLARE_ALLOCATOR(Camera)

    static constexpr float kPi = 3.1415927f;
    // Change kind sent for notify(0xFFFFFFFF), the one the interface sends
    // after a camera setting changed.
    static constexpr unsigned kChangeKind = 128;

    // Node kind camera, every field at its default.
    explicit Camera(const char* name = nullptr);
    ~Camera() override = default;

    // Every field to its default; alignment words and padding are kept.
    void reset();
    // Copies all fields (not the padding) from another camera.
    void set(const Camera& other);

    void setLocalLookAt(const float4& v) { m_data.m_lookAt = v; }
    float4 getLocalLookAt() const { return m_data.m_lookAt; }
    void setLocalUp(const float4& v) { m_data.m_up = v; }
    float4 getLocalUp() const { return m_data.m_up; }
    // Stored as given, not normalised.
    void setQuaternion(const float4& q) { m_data.m_rotation = q; }
    // Rotation by angle (radians) about axis.
    void setQuaternion(const float4& axis, float angle);
    float4 getQuaternion() const { return m_data.m_rotation; }
    void setTranslation(const float4& t) { m_data.m_translation = t; }
    float4 getTranslation() const { return m_data.m_translation; }
    void setFov(float degrees) { m_data.m_fov = degrees; }
    float getFov() const { return m_data.m_fov; }
    float getFovInRad() const { return m_data.m_fov / 180.f * kPi; }
    void setViewportHeight(float h) { m_data.m_viewPortHeight = h; }
    float getViewportHeight() const { return m_data.m_viewPortHeight; }
    void setNear(float n) { m_data.m_near = n; }
    float getNear() const { return m_data.m_near; }
    void setFar(float f) { m_data.m_far = f; }
    float getFar() const { return m_data.m_far; }
    void setScale(float s) { m_data.m_scale = s; }
    float getScale() const { return m_data.m_scale; }
    void setLensr(float r) { m_data.m_lensr = r; }
    float getLensr() const { return m_data.m_lensr; }
    void setLensTilt(float degrees) { m_data.m_lensTilt = degrees; }
    float getLensTilt() const { return m_data.m_lensTilt; }
    float getLensTiltInRad() const { return m_data.m_lensTilt / 180.f * kPi; }
    void setLensShift(const float4& s) { m_data.m_lensShift = s; }
    float4 getLensShift() const { return m_data.m_lensShift; }
    void setTiltCorrection(const float4& c) { m_data.m_tiltCorrection = c; }
    float4 getTiltCorrection() const { return m_data.m_tiltCorrection; }
    void setShutterInterval(float t) { m_data.m_shutterInterval = t; }
    float getShutterInterval() const { return m_data.m_shutterInterval; }
    void setOrthoWidth(float w) { m_data.m_orthoWidth = w; }
    float getOrthoWidth() const { return m_data.m_orthoWidth; }
    void setOrthoHeight(float h) { m_data.m_orthoHeight = h; }
    float getOrthoHeight() const { return m_data.m_orthoHeight; }
    void setNBlades(int n) { m_data.m_nBlades = n; }
    int getNBlades() const { return m_data.m_nBlades; }
    void setIpd(float d) { m_data.m_ipd = d; }
    float getIpd() const { return m_data.m_ipd; }

    // Keeps rotation and translation and stores the local look-at vector
    // that makes getLookAt(0) return point.
    void setLookAt(const float4& point);

    // Pose at time t inside the exposure (0 without motion blur).
    float4 getLookAt(float t) const;
    float4 getPos(float t) const;
    float4 getUp(float t) const;

    // View matrix at t = 0 (the camera looks along -z).
    Matrix4x4 getViewMatrix() const;
    // Projection for an image of resolution.x by resolution.y pixels.
    Matrix4x4 getProjectionMatrix(int2 resolution) const;
    // The point in normalised device coordinates (w = 1); the view-space
    // point goes to viewSpaceOut when it is not null. A point on the camera
    // plane divides by zero.
    float4 project(const float4& point, int2 resolution, float4* viewSpaceOut) const;

    // True when pose or lens differ (exact comparison; NaN always differs).
    bool isMoved(const Camera& other) const;
    // Solid-angle footprint of one pixel.
    float calcPixelArea(int2 resolution) const;

    // The whole 208-byte block in one write.
    void serialize(StreamBase& stream) const override;
    // Reads the block as stored by the given stream version (see
    // CameraBlock.h); older forms are converted.
    void deserialize(StreamBase& stream, unsigned version) override;

    // The block as the device reads it; the interface writes the camera
    // mode, the motion and the sensor size here directly.
    CameraBlock m_data{};

private:
    // Base rotation followed by the motion rotation of time t.
    float4 rotationAt(float t) const;
};
} // namespace Tarnel
