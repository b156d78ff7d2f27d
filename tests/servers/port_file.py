"""What the test servers share: telling the harness which port the system gave them."""
import os


def publish_port(port_file, port):
    """Writes the port whole, so that the harness never reads half a number."""
    with open(port_file + ".tmp", "w") as out:
        out.write(str(port))
    os.rename(port_file + ".tmp", port_file)
