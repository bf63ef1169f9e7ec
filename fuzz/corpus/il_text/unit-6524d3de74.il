il_ps_2_0
dcl_resource_id(1)_type(2darray)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)
end
