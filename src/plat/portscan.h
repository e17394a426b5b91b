#pragma once
// Finding the logger's serial ports in sysfs.
#include <string>
#include <vector>

// Where the scan looks: the sysfs root ("/sys") and the folder of the device nodes
// ("/dev"). Tests point both at fake trees.
struct PortScanRoots_S {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
};

// Sets the roots every later scan uses; an empty root keeps the default.
void SetPortScanRoots(const PortScanRoots_S& roots);
const PortScanRoots_S& GetPortScanRoots();

// Fills ports with the device paths of CP210x USB-to-UART bridges (USB 10c4:ea60 or
// bound to the cp210x driver), in natural name order, each once, at most 256.
// Returns their count; 0 when sysfs cannot be read.
int EnumCp210xPorts(std::vector<std::string>& ports);
int EnumCp210xPorts(std::vector<std::string>& ports, const PortScanRoots_S& roots);

// Fills ports with the device paths of every serial port with hardware behind it
// (USB, ACM and real UARTs), in natural name order. Returns their count.
int EnumSerialPorts(std::vector<std::string>& ports);
int EnumSerialPorts(std::vector<std::string>& ports, const PortScanRoots_S& roots);
